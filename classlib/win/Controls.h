// The control base of the form layer: a control is a window of its own inside its parent's client
// area; a windowed control can take the focus and hold other controls. ANSI throughout; texts are
// Windows-1252.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"
#include "ControlLayout.h"
#include "LayoutFormat.h"
#include "LayoutValues.h"

class TWinControl;
class TForm;

// A visual element that is a window of its own, so that its text is the window's text for screen
// readers and UI automation. Places are in pixels of the parent's client area (a form's: on the screen).
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* GetParent() const { return parent_; }
  void SetParent(TWinControl* parent);

  int32_t GetLeft() const { return bounds_.Left; }
  int32_t GetTop() const { return bounds_.Top; }
  int32_t GetWidth() const { return bounds_.Width; }
  int32_t GetHeight() const { return bounds_.Height; }
  TBounds GetBounds() const { return bounds_; }
  void SetLeft(int32_t value);
  void SetTop(int32_t value);
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  // Also makes this place the reference from which the anchors follow later size changes of the parent.
  void SetBounds(const TBounds& bounds);
  void SetAnchors(TAnchors anchors) { anchors_ = anchors; }

  // The window's text (a caption, an edit's content), read back from the window once it exists.
  std::string GetText() const;
  void SetText(const std::string& text);

  // The background; a control that has none of its own takes its parent's.
  TColor GetColor() const;
  void SetColor(TColor color);

  // The window, created (with its parent's) on first use.
  HWND Handle();
  // Whether the window exists now; asks without creating it.
  bool HandleAllocated() const { return handle_ != nullptr; }
  // This control as one that can take the focus, or null.
  virtual TWinControl* AsWinControl() { return nullptr; }

  // Left, Top, Width, Height, Anchors.
  bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                            TLayoutContext& context) override;

 protected:
  struct TCreateParams {
    const char* WindowClass;
    DWORD Style;
    DWORD ExStyle;
  };
  // How a child control's window is created; forms create theirs themselves.
  virtual TCreateParams CreateParams() const = 0;
  virtual void CreateHandle();
  // The window has just been created, or its text has changed.
  virtual void HandleCreated() {}
  virtual void TextChanged() {}
  // A notification (WM_COMMAND code) that the control sent to its parent.
  virtual void Command(WORD) {}
  // Scales the designed place once the whole layout is known.
  virtual void ScaleDesigned(int32_t dpi, int32_t designDpi);
  // Moves the window to `bounds` without changing the anchor reference.
  void ApplyBounds(const TBounds& bounds);
  // A new size for the control at its anchored place (a label that follows its text).
  void Resize(int32_t width, int32_t height);
  // Drops the window handle after the system has destroyed the window.
  virtual void HandleDestroyed() { handle_ = nullptr; }

  HWND handle_ = nullptr;
  TBounds bounds_;

 private:
  friend class TWinControl;
  friend class TForm;

  TWinControl* parent_ = nullptr;
  TAnchors anchors_ = kDefaultAnchors;
  TBounds reference_;        // where the control was last placed on purpose...
  TExtent referenceClient_;  // ...and the parent's client size then
  std::string text_;         // the stored text, until the window is created from it
  TColor color_ = clBtnFace;
  bool parentColor_ = true;
};

// A control that can take the focus and hold other controls.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  TWinControl* AsWinControl() override { return this; }

  int32_t GetTabOrder() const { return tabOrder_; }

  size_t ControlCount() const { return controls_.size(); }
  TControl* GetControl(size_t index) const { return controls_[index]; }
  // The child control whose window is `window`, or null.
  TControl* FindControl(HWND window) const;
  // Visible, enabled tab stops in tab order.
  std::vector<TWinControl*> TabStops() const;
  TExtent ClientExtent() const;
  // The font the children use.
  virtual HFONT FontHandle() const;

  // TabOrder.
  bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                            TLayoutContext& context) override;

 protected:
  // Follows a change of the client area: anchored children keep their distances.
  void RealignControls();
  void CreateChildHandles();
  void HandleDestroyed() override;
  bool tabStop_ = true;
  std::vector<TControl*> controls_;

 private:
  friend class TControl;
  int32_t tabOrder_ = -1;  // -1: after the numbered ones, in creation order
};
