// What the form layer's Wine tests share: a layout built in memory, a small window class over it, the
// fixture with its application object, and a watcher that answers the error box from a second thread.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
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

  explicit TTestForm(TComponent* owner) : TForm(owner, Describe()) {}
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

class TBoxWatcher {
 public:
  // Watches the calling thread's windows for a dialog box; notes whether `mainForm` was enabled then.
  explicit TBoxWatcher(HWND mainForm = nullptr)
      : threadId_(::GetCurrentThreadId()), form_(mainForm), thread_([this] { Watch(); }) {}
  ~TBoxWatcher() { Stop(); }
  TBoxSeen Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  static BOOL CALLBACK FindBox(HWND w, LPARAM p) {
    char cls[32] = {};
    ::GetClassNameA(w, cls, sizeof cls);
    if (std::string(cls) == "#32770" && ::IsWindowVisible(w)) {
      *reinterpret_cast<HWND*>(p) = w;
      return FALSE;
    }
    return TRUE;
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
  void Watch() {
    for (int i = 0; i < 1000 && !stop_; ++i) {
      HWND box = nullptr;
      ::EnumThreadWindows(threadId_, FindBox, reinterpret_cast<LPARAM>(&box));
      if (box != nullptr) {
        ::Sleep(50);  // let it finish laying itself out
        seen_.found = true;
        seen_.caption = WindowText(box);
        seen_.owner = ::GetWindow(box, GW_OWNER);
        if (form_ != nullptr) seen_.mainFormEnabled = ::IsWindowEnabled(form_) != 0;
        ::EnumChildWindows(box, Inspect, reinterpret_cast<LPARAM>(&seen_));
        ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return;
      }
      ::Sleep(10);
    }
  }

  DWORD threadId_;
  HWND form_ = nullptr;
  std::atomic<bool> stop_{false};
  TBoxSeen seen_;
  std::thread thread_;
};

}  // namespace formtest
