// What the form layer's Wine tests share: a layout built in memory, a small window class over it, the
// fixture with its application object, and a catcher that answers the error box on the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Classes.h"
#include "LayoutWriter.h"
#include "SysUtils.h"
#include "win/Forms.h"
#include "win/StdCtrls.h"

namespace formtest {

inline constexpr UINT kKnownMessage = WM_APP + 7;
inline constexpr UINT kUnknownMessage = WM_APP + 8;
inline constexpr UINT kThrowMessage = WM_APP + 9;

inline TLayoutValue Int(int32_t v) {
  TLayoutValue x;
  x.Kind = TValueKind::Int32;
  x.Int = v;
  return x;
}
inline TLayoutValue Text(const std::string& s) {
  TLayoutValue x;
  x.Kind = TValueKind::String;
  x.Str = s;
  return x;
}
inline TLayoutValue Ident(const std::string& s) {
  TLayoutValue x;
  x.Kind = TValueKind::Ident;
  x.Str = s;
  return x;
}
inline TLayoutValue Bool(bool b) {
  TLayoutValue x;
  x.Kind = b ? TValueKind::True : TValueKind::False;
  return x;
}
inline TLayoutValue Set(std::initializer_list<const char*> elements) {
  TLayoutValue x;
  x.Kind = TValueKind::Set;
  for (const char* e : elements) x.Elements.push_back(e);
  return x;
}
inline TLayoutValue Pair(int32_t a, int32_t b) {
  TLayoutValue x;
  x.Kind = TValueKind::List;
  x.Items = {Int(a), Int(b)};
  return x;
}

// Options of the test window's layout; the defaults are the program's window.
struct TLayoutOptions {
  bool constrained = true;
  int32_t designWidth = 432, designHeight = 189;
  std::string extraFormProperty;  // a property the form does not know, for the error cases
  std::string clickHandler = "ButtonClick";
  std::string directoryLabel = "Quandelbrook 3 - Verzeichnis";
};

// The program's window in small: the same form properties and the same four controls.
inline std::vector<uint8_t> BuildLayout(const TLayoutOptions& o = {}) {
  TMemoryStream stream;
  TLayoutWriter w(stream);
  w.BeginComponent("TTestForm", "frmTest", 0);
  w.Property("Caption", Text("Testfenster f\xFCr Formulare"));
  w.Property("Left", Int(10));
  w.Property("Top", Int(10));
  w.Property("Width", Int(440));
  w.Property("Height", Int(218));
  if (o.constrained) {
    w.Property("Constraints.MinWidth", Int(440));
    w.Property("Constraints.MaxWidth", Int(440));
    w.Property("Constraints.MinHeight", Int(218));
    w.Property("Constraints.MaxHeight", Int(218));
  }
  w.Property("Color", Ident("clBtnFace"));
  w.Property("Font.Name", Text("MS Sans Serif"));
  w.Property("Font.Height", Int(-11));
  w.Property("Font.Charset", Ident("DEFAULT_CHARSET"));
  w.Property("Font.Color", Ident("clWindowText"));
  w.Property("Font.Style", Set({}));
  w.Property("Position", Ident("poScreenCenter"));
  w.Property("OldCreateOrder", Bool(false));
  w.Property("OnCreate", Ident("FormCreate"));
  w.Property("OnShow", Ident("FormShow"));
  w.Property("DesignSize", Pair(o.designWidth, o.designHeight));
  w.Property("PixelsPerInch", Int(96));
  w.Property("TextHeight", Int(13));
  if (!o.extraFormProperty.empty()) w.Property(o.extraFormProperty, Int(1));

  w.BeginComponent("TLabel", "Label1", 1);
  w.Property("Left", Int(8));
  w.Property("Top", Int(20));
  w.Property("Width", Int(127));
  w.Property("Height", Int(13));
  w.Property("Anchors", Set({"akLeft", "akTop"}));
  w.Property("Caption", Text(o.directoryLabel));
  w.EndComponent();

  w.BeginComponent("TLabel", "lblLog", 1);
  w.Property("Left", Int(16));
  w.Property("Top", Int(82));
  w.Property("Width", Int(405));
  w.Property("Height", Int(95));
  w.Property("Anchors", Set({"akLeft", "akTop", "akRight", "akBottom"}));
  w.Property("AutoSize", Bool(false));
  w.Property("WordWrap", Bool(true));
  w.EndComponent();

  w.BeginComponent("TEdit", "edtDir", 1);
  w.Property("Left", Int(144));
  w.Property("Top", Int(16));
  w.Property("Width", Int(272));
  w.Property("Height", Int(21));
  w.Property("Anchors", Set({"akLeft", "akTop", "akRight"}));
  w.Property("Color", Ident("clBtnFace"));
  w.Property("ReadOnly", Bool(true));
  w.Property("TabOrder", Int(1));
  w.Property("Text", Text("edtDirectory"));
  w.EndComponent();

  w.BeginComponent("TButton", "btnGo", 1);
  w.Property("Left", Int(182));
  w.Property("Top", Int(54));
  w.Property("Width", Int(131));
  w.Property("Height", Int(25));
  w.Property("Anchors", Set({"akLeft", "akTop"}));
  w.Property("Caption", Text("Update ausf\xFChren"));
  w.Property("TabOrder", Int(0));
  w.Property("OnClick", Ident(o.clickHandler));
  w.EndComponent();

  w.EndComponent();
  const uint8_t* p = stream.Memory();
  return std::vector<uint8_t>(p, p + stream.GetSize());
}

// How a handler of the test window fails.
enum class TFailure { None, Error, ExceptionEndingInQuote, OutOfMemory, Other };

inline void Fail(TFailure f) {
  switch (f) {
    case TFailure::None:
      return;
    case TFailure::Error:
      throw Exception("Kaputt");
    case TFailure::ExceptionEndingInQuote:
      throw ERegistryException("Ung\xFCltiger Datentyp f\xFCr 'Exec'");
    case TFailure::OutOfMemory:
      throw std::bad_alloc();
    case TFailure::Other:
      throw 42;
  }
}

class TTestForm : public TForm {
 public:
  static inline const std::vector<uint8_t>* layout = nullptr;

  explicit TTestForm(TApplication* owner) : TForm(owner, Describe()) { living.insert(this); }
  ~TTestForm() override { living.erase(this); }
  void CreateFromStoredLayout() override { CreateFromLayout(layout->data(), layout->size()); }

  TLabel* Label1 = nullptr;
  TLabel* lblLog = nullptr;
  TEdit* edtDir = nullptr;
  TButton* btnGo = nullptr;

  int created = 0, shown = 0, clicks = 0;
  HWND handleAtCreate = nullptr;
  bool visibleAtShow = true;
  static inline TFailure failOnCreate = TFailure::None;
  static inline TFailure failOnShow = TFailure::None;
  std::vector<TMessage> known;
  // The test forms whose own part is still alive, and what their WM_NCDESTROY handler saw: a handler
  // must never run once that part is gone.
  static inline std::set<const TTestForm*> living;
  static inline int ncDestroys = 0;
  static inline int handledWhenGone = 0;

  void FormCreate(TObject*) {
    ++created;
    handleAtCreate = Handle();
    MakeRoomForLabel(*Label1, *edtDir, 8);
    Fail(failOnCreate);
  }
  void FormShow(TObject*) {
    ++shown;
    visibleAtShow = ::IsWindowVisible(Handle()) != 0;
    Fail(failOnShow);
  }
  void ButtonClick(TObject*) { ++clicks; }
  void WMKnown(TMessage& m) {
    known.push_back(m);
    m.Result = 42;
  }
  void WMThrow(TMessage& m) { Fail(static_cast<TFailure>(m.WParam)); }
  // Reads no member: it may be called on a form whose own part has gone, which is what it is there to
  // notice.
  void WMNcDestroy(TMessage&) { ++(living.count(this) ? ncDestroys : handledWhenGone); }

 private:
  static TFormClass Describe() {
    using F = TTestForm;
    return {"TTestForm",
            {
                {"Label1", "TLabel", &NewComponent<TLabel>, &AssignField<F, TLabel, &F::Label1>},
                {"lblLog", "TLabel", &NewComponent<TLabel>, &AssignField<F, TLabel, &F::lblLog>},
                {"edtDir", "TEdit", &NewComponent<TEdit>, &AssignField<F, TEdit, &F::edtDir>},
                {"btnGo", "TButton", &NewComponent<TButton>, &AssignField<F, TButton, &F::btnGo>},
            },
            {
                {"FormCreate", &InvokeEvent<F, &F::FormCreate>},
                {"FormShow", &InvokeEvent<F, &F::FormShow>},
                {"ButtonClick", &InvokeEvent<F, &F::ButtonClick>},
            },
            {
                {kKnownMessage, &InvokeMessage<F, &F::WMKnown>},
                {kThrowMessage, &InvokeMessage<F, &F::WMThrow>},
                {WM_NCDESTROY, &InvokeMessage<F, &F::WMNcDestroy>},
            }};
  }
};

inline std::string WindowText(HWND w) {
  char buffer[1024] = {};
  ::GetWindowTextA(w, buffer, sizeof buffer);
  return buffer;
}

inline RECT WindowRect(HWND w) {
  RECT r = {};
  ::GetWindowRect(w, &r);
  return r;
}

// A child's place in its parent's client area.
inline TBounds ChildBounds(HWND child) {
  RECT r = WindowRect(child);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

inline int32_t Scaled(int32_t v) {
  HDC dc = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
  ::ReleaseDC(nullptr, dc);
  return ::MulDiv(v, dpi, 96);
}

class FormTest : public testing::Test {
 protected:
  void SetUp() override {
    TTestForm::failOnCreate = TFailure::None;
    TTestForm::failOnShow = TFailure::None;
    TTestForm::ncDestroys = 0;
    TTestForm::handledWhenGone = 0;
    app_ = std::make_unique<TApplication>();
  }
  void TearDown() override {
    app_.reset();
    Pump();
  }

  TTestForm* Create(const TLayoutOptions& options = {}) {
    layout_ = BuildLayout(options);
    TTestForm::layout = &layout_;
    TTestForm* form = nullptr;
    app_->CreateForm(form);
    return form;
  }
  TTestForm* CreateAndShow(const TLayoutOptions& options = {}) {
    TTestForm* form = Create(options);
    ::ShowWindow(app_->Handle(), SW_SHOWNOACTIVATE);
    form->Show();
    Pump();
    return form;
  }
  // Handles what is queued, as the message loop would.
  void Pump() {
    if (app_) app_->ProcessMessages();
    MSG m;
    while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
  }

  std::unique_ptr<TApplication> app_;
  std::vector<uint8_t> layout_;
};

// What a box owned by the application window showed; the watcher presses its OK button.
struct TBoxSeen {
  bool found = false;
  std::string caption, text;
  HWND owner = nullptr;
  int buttons = 0;
  bool okButton = false;
  bool errorIcon = false;
  bool mainFormEnabled = true;
};

// Catches a dialog box on the calling thread when it is activated, with a CBT hook as Wine's own dialog
// tests do: the box is then fully built and still waits for its modal loop, so nothing is polled and a
// box that never comes is known for certain at Stop. Notes what the box shows and whether `mainForm`
// was enabled, and presses the box's OK button.
class TBoxCatcher {
 public:
  explicit TBoxCatcher(HWND mainForm = nullptr) : form_(mainForm) {
    current = this;
    hook_ = ::SetWindowsHookExA(WH_CBT, Hook, nullptr, ::GetCurrentThreadId());
    EXPECT_NE(hook_, nullptr);
  }
  TBoxCatcher(const TBoxCatcher&) = delete;
  TBoxCatcher& operator=(const TBoxCatcher&) = delete;
  ~TBoxCatcher() { Stop(); }
  TBoxSeen Stop() {
    if (hook_ != nullptr) ::UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    if (current == this) current = nullptr;
    return seen_;
  }

 private:
  static inline TBoxCatcher* current = nullptr;

  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && current != nullptr && !current->seen_.found) {
      HWND window = reinterpret_cast<HWND>(wParam);
      char cls[32] = {};
      ::GetClassNameA(window, cls, sizeof cls);
      if (std::string(cls) == "#32770") current->Catch(window);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static BOOL CALLBACK Inspect(HWND child, LPARAM p) {
    auto* seen = reinterpret_cast<TBoxSeen*>(p);
    char cls[32] = {};
    ::GetClassNameA(child, cls, sizeof cls);
    const std::string c(cls);
    const LONG style = ::GetWindowLongA(child, GWL_STYLE);
    if (c == "Button" || c == "BUTTON") {
      ++seen->buttons;
      if (::GetDlgCtrlID(child) == IDOK) seen->okButton = true;
    } else if ((c == "Static" || c == "STATIC") && (style & SS_TYPEMASK) == SS_ICON) {
      const HICON icon = reinterpret_cast<HICON>(::SendMessageA(child, STM_GETICON, 0, 0));
      seen->errorIcon = icon != nullptr && icon == ::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_HAND));
    } else if (c == "Static" || c == "STATIC") {
      if (!::GetWindowTextLengthA(child)) return TRUE;
      seen->text = WindowText(child);
    }
    return TRUE;
  }
  void Catch(HWND box) {
    seen_.found = true;
    seen_.caption = WindowText(box);
    seen_.owner = ::GetWindow(box, GW_OWNER);
    if (form_ != nullptr) seen_.mainFormEnabled = ::IsWindowEnabled(form_) != 0;
    ::EnumChildWindows(box, Inspect, reinterpret_cast<LPARAM>(&seen_));
    // Posted: the box's own modal loop takes it once the box is up.
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }

  HWND form_ = nullptr;
  HHOOK hook_ = nullptr;
  TBoxSeen seen_;
};

}  // namespace formtest
