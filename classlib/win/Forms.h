// The form layer over Win32: the application object with its message loop, the control base, and
// forms created from a stored layout. ANSI throughout; texts are Windows-1252.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Classes.h"
#include "ControlLayout.h"
#include "LayoutFormat.h"

class TWinControl;
class TForm;

// A colour of the layout: only the system colours that layouts name (the top bit marks a system index).
using TColor = uint32_t;
inline constexpr TColor kSystemColorFlag = 0x80000000u;
inline constexpr TColor clBtnFace = kSystemColorFlag | COLOR_BTNFACE;
inline constexpr TColor clWindow = kSystemColorFlag | COLOR_WINDOW;
inline constexpr TColor clWindowText = kSystemColorFlag | COLOR_WINDOWTEXT;

// A window message as a form's message handlers see it; a handler may set Result.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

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
  TAnchors GetAnchors() const { return anchors_; }
  void SetAnchors(TAnchors anchors) { anchors_ = anchors; }

  // The window's text (a caption, an edit's content), read back from the window once it exists.
  std::string GetText() const;
  void SetText(const std::string& text);

  // The background; a control that has none of its own takes its parent's.
  TColor GetColor() const;
  void SetColor(TColor color);

  // The window, created (with its parent's) on first use.
  HWND Handle();
  bool HandleAllocated() const { return handle_ != nullptr; }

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
  std::string text_;         // until the window exists
  TColor color_ = clBtnFace;
  bool parentColor_ = true;
};

// A control that can take the focus and hold other controls.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  int32_t GetTabOrder() const { return tabOrder_; }
  void SetTabOrder(int32_t order) { tabOrder_ = order; }
  bool GetTabStop() const { return tabStop_; }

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
  TForm(TComponent* owner, TFormClass formClass);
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
  std::string GetCaption() const { return GetText(); }
  void SetCaption(const std::string& caption) { SetText(caption); }
  int32_t ClientWidth();
  int32_t ClientHeight();
  const TSizeConstraints& Constraints() const { return constraints_; }
  TPosition GetPosition() const { return position_; }
  // The screen's resolution that the layout was scaled to, and the one it was designed at.
  int32_t ScreenDpi() const { return screenDpi_; }
  int32_t DesignDpi() const { return designDpi_; }
  HFONT FontHandle() const override { return font_; }

  // From hidden: OnShow, then (the first time, for poScreenCenter) the centring; then visible, active,
  // the focus inside. Restoring a minimised program shows the form again without OnShow.
  void Show();
  bool Showing() const;
  // Destroys the window; the main form's end ends the message loop. Nothing can refuse it.
  void Close();
  // Throws away the keyboard and mouse input queued for the window and its controls.
  void DiscardQueuedInput();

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
  friend class TApplication;
  class TContext;
  static LRESULT CALLBACK StaticWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
  void FinishLoading();
  void CreateFont();
  void CentreOnScreen();
  void FocusInside();
  TBounds Constrained(TBounds bounds) const;
  bool IsMainForm() const;

  TFormClass class_;
  TSizeConstraints constraints_;
  TPosition position_ = TPosition::poDesigned;
  TExtent designSize_;
  bool hasDesignSize_ = false;
  int32_t designDpi_ = 96;
  int32_t screenDpi_ = 96;
  int32_t textHeight_ = 0;
  bool oldCreateOrder_ = false;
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
  HFONT font_ = nullptr;
};

// The application: a hidden window of its own that carries the title and the icon, owns the main
// form and stands for the program on the taskbar; the message loop; the standard error box.
class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  void Initialize() {}
  // Creates a form of class T owned by the application; the first becomes the main form. `reference`
  // points to the form from before its OnCreate on; an error in its layout leaves by exception.
  template <class T>
  void CreateForm(T*& reference);
  // Shows the main form (not at a minimised start: then at the first restore) and runs the loop until
  // Terminate.
  void Run();
  // Handles the messages that are waiting, as the loop does, and returns when there are none.
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }

  HWND Handle() const { return handle_; }
  TForm* MainForm() const { return mainForm_; }
  std::string GetTitle() const;
  void SetTitle(const std::string& title);

  // Inside a catch block: shows the error being handled in the standard error box.
  void HandleException();
  // The standard error box: owned by the application window, caption the title, text ErrorBoxText;
  // or, where OnException is set, that handler instead of the box.
  void ShowException(const std::string& message);
  // For a run that nobody watches: takes what the box would have shown. It must not throw.
  void (*OnException)(const std::string& message) = nullptr;

  void Minimize();
  void Restore();

 private:
  static LRESULT CALLBACK StaticWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
  void Dispatch(MSG& msg);
  void AfterRestore();

  HWND handle_ = nullptr;
  HICON icon_ = nullptr;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool iconic_ = false;
  bool mainHiddenByMinimize_ = false;
};

// The one application object of the program, or null.
extern TApplication* Application;

// The run time's box for an error that ends the program: captioned "Anwendungsfehler".
void ShowFatalError(const std::string& message);
// Inside a catch block: the message of the error being handled (a fixed text for kinds not derived from
// Exception).
std::string CurrentExceptionMessage();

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

template <class T>
void TApplication::CreateForm(T*& reference) {
  std::unique_ptr<T> form(new T(this));
  reference = form.get();
  try {
    form->CreateFromStoredLayout();
  } catch (...) {
    reference = nullptr;
    throw;
  }
  form.release();
  if (mainForm_ == nullptr) mainForm_ = reference;
}
