// Forms of the form layer: top-level windows built from a stored layout, with their window class's
// tables of fields, event handlers and message handlers. Includes the control base and the
// application object, which every form's unit uses.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Classes.h"
#include "ControlLayout.h"
#include "LayoutFormat.h"
#include "LayoutValues.h"
#include "win/Application.h"
#include "win/Controls.h"
#include "win/Handles.h"

// A window message as a form's message handlers see it; a handler may set Result.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

struct TMethodEntry {
  const char* Name;
  void (*Invoke)(TForm& form, TObject* sender);
};
struct TMessageEntry {
  UINT Msg;
  void (*Invoke)(TForm& form, TMessage& message);
};

// What a window class tells the form layer about itself: its name (also the name of its layout
// resource, in capitals), the fields its layout fills, its event handlers by name, and its message
// handlers by number.
struct TFormClass {
  const char* ClassName;
  std::vector<TFieldEntry> Fields;
  std::vector<TMethodEntry> Methods;
  std::vector<TMessageEntry> Messages;
};

// Table helpers: a window class `F` spells its entries as
//   {"edtDirectory", "TEdit", &NewComponent<TEdit>, &AssignField<F, TEdit, &F::edtDirectory>}
//   {"FormShow", &InvokeEvent<F, &F::FormShow>}
//   {WM_X, &InvokeMessage<F, &F::WMX>}
template <class C>
TComponent* NewComponent(TComponent& root);
template <class F, class C, C* F::*Field>
void AssignField(TComponent& root, TComponent* component) {
  static_cast<F&>(root).*Field = static_cast<C*>(component);
}
template <class F, void (F::*Handler)(TObject*)>
void InvokeEvent(TForm& form, TObject* sender);
template <class F, void (F::*Handler)(TMessage&)>
void InvokeMessage(TForm& form, TMessage& message);

enum class TPosition { poDesigned, poScreenCenter };

struct TSizeConstraints {
  int32_t MinWidth = 0;
  int32_t MaxWidth = 0;
  int32_t MinHeight = 0;
  int32_t MaxHeight = 0;
};

// A top-level window owned by the application's window, built from its stored layout.
class TForm : public TWinControl {
 public:
  // Owned by `application` (null: none), which also tells whether the form is windowless: then it
  // loads its layout and keeps its texts and places, but never creates a window.
  TForm(TApplication* application, TFormClass formClass);
  ~TForm() override;

  // What CreateForm calls: CreateFromResource, unless a class keeps its layout elsewhere.
  virtual void CreateFromStoredLayout() { CreateFromResource(); }
  // Reads the RCDATA resource named after the class in capitals (a view, no copy), then as
  // CreateFromLayout.
  void CreateFromResource();
  // Applies a stored layout (a view; the bytes must outlive the call only), creates the windows, runs
  // OnCreate. An error in the layout leaves by exception; one escaping OnCreate goes to the error box.
  void CreateFromLayout(const uint8_t* data, size_t size);

  const char* ClassName() const { return class_.ClassName; }
  bool Windowless() const { return windowless_; }
  // OnShow and the first centring have run: the form was on the screen at least once.
  bool Shown() const { return shown_; }
  std::string GetCaption() const { return GetText(); }
  void SetCaption(const std::string& caption) { SetText(caption); }
  int32_t ClientWidth();
  const TSizeConstraints& Constraints() const { return constraints_; }
  TPosition GetPosition() const { return position_; }
  // The screen's resolution that the layout was scaled to, and the one it was designed at.
  int32_t ScreenDpi() const { return screenDpi_; }
  int32_t DesignDpi() const { return designDpi_; }
  HFONT FontHandle() const override { return font_.Get(); }
  // A label that sized itself to its text may have grown into the control to its right: then that
  // control's left edge moves `designedGap` (scaled) right of the label. Its right edge stays, so it
  // only narrows, and a label that fits changes nothing.
  void MakeRoomForLabel(const TControl& label, TControl& field, int32_t designedGap) const;

  // From hidden: OnShow, then (the first time, for poScreenCenter) the centring; then visible, active,
  // the focus inside. Restoring a minimised program shows the form again without OnShow.
  void Show();
  // Destroys the window; the main form's end ends the message loop. Nothing can refuse it.
  void Close();
  // Throws away the keyboard and mouse input queued for any window of the calling thread, system keys
  // included. Allocates nothing, so it can run in a destructor.
  void DiscardQueuedInput() noexcept;

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;

  // The form's own stored properties; the rest go to the controls' base.
  bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                            TLayoutContext& context) override;

 protected:
  TCreateParams CreateParams() const override;
  void CreateHandle() override;
  void HandleDestroyed() override;
  void ScaleDesigned(int32_t dpi, int32_t designDpi) override;

 private:
  class TContext;
  friend class TWindowBinding;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
  // WM_NCDESTROY: unbinds the window and forgets its handle.
  LRESULT WindowDestroyed(UINT msg, WPARAM wParam, LPARAM lParam);
  void FinishLoading();
  void CreateFont();
  void CentreOnScreen();
  void FocusInside();
  TBounds Constrained(TBounds bounds) const;
  bool IsMainForm() const;

  TApplication* application_;
  bool windowless_;
  TFormClass class_;
  TSizeConstraints constraints_;
  TPosition position_ = TPosition::poDesigned;
  TExtent designSize_;
  bool hasDesignSize_ = false;
  int32_t designDpi_ = 96;
  int32_t screenDpi_ = 96;
  bool shown_ = false;       // OnShow and the centring have run
  bool windowGone_ = false;  // the window was destroyed: closed for good
  bool destroying_ = false;  // the object is being destroyed, which is no close
  HWND lastFocus_ = nullptr;

  std::string fontName_ = "MS Sans Serif";
  int32_t fontHeight_ = -11;
  BYTE fontCharset_ = DEFAULT_CHARSET;
  TColor fontColor_ = clWindowText;
  bool fontBold_ = false;
  bool fontItalic_ = false;
  bool fontUnderline_ = false;
  bool fontStrikeOut_ = false;
  TGdiObject<HFONT> font_;
};

template <class C>
TComponent* NewComponent(TComponent& root) {
  C* component = new C(&root);
  if constexpr (std::is_base_of_v<TControl, C>) component->SetParent(&static_cast<TWinControl&>(root));
  return component;
}

template <class F, void (F::*Handler)(TObject*)>
void InvokeEvent(TForm& form, TObject* sender) {
  (static_cast<F&>(form).*Handler)(sender);
}

template <class F, void (F::*Handler)(TMessage&)>
void InvokeMessage(TForm& form, TMessage& message) {
  (static_cast<F&>(form).*Handler)(message);
}
