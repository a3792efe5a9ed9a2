#include "win/Application.h"

#include "LibTexts.h"
#include "SysUtils.h"
#include "win/ErrorBoundary.h"
#include "win/Forms.h"
#include "win/ThreadWindows.h"
#include "win/WindowSupport.h"

TApplication* Application = nullptr;

namespace {

constexpr char kApplicationWindowClass[] = "TApplication";
// Posted by the application window to itself: activation that arrived there belongs to the main form.
constexpr UINT kActivateMainForm = WM_APP + 1;

std::string ModuleBaseName() {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path, n < MAX_PATH ? n : 0);
  const size_t slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

void ShowAtApplication(const std::string& message) {
  if (Application != nullptr) Application->ShowException(message);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TApplication

TApplication::TApplication(bool windowless) : TComponent(nullptr), windowless_(windowless) {
  if (windowless_) {
    Application = this;
    SetBoundaryHandler(ShowAtApplication);
    return;
  }
  RegisterWindowClass(kApplicationWindowClass, &TWindowBinding::WndProc<TApplication>,
                      kApplicationWindowClass);
  // No size: the window is never seen itself, yet being visible it has the taskbar button, which
  // shows its text and icon. At the screen's centre, so that minimising animates from there.
  const std::string title = ModuleBaseName();
  handle_ = TWindowBinding::Create(*this, 0, kApplicationWindowClass, title.c_str(),
                                   WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                   ::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2,
                                   0, 0, nullptr);
  if (handle_ == nullptr)
    throw Exception(FormatText(libtexts::kCreateWindowFailed, {kApplicationWindowClass}));
  // The taskbar's menu for the program: no sizing or maximising of a window that has no size.
  if (HMENU menu = ::GetSystemMenu(handle_, FALSE)) {
    ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  }
  Application = this;
  SetBoundaryHandler(ShowAtApplication);
}

TApplication::~TApplication() {
  // Forms first, while the window that owns theirs still exists.
  while (ComponentCount() > 0) delete GetComponent(ComponentCount() - 1);
  mainForm_ = nullptr;
  if (handle_ != nullptr) ::DestroyWindow(handle_);
  if (Application == this) {
    Application = nullptr;
    SetBoundaryHandler(nullptr);
  }
}

std::string TApplication::GetTitle() const {
  return windowless_ ? title_ : WindowText(handle_);
}

void TApplication::SetTitle(const std::string& title) {
  if (windowless_)
    title_ = title;
  else
    ::SetWindowTextA(handle_, title.c_str());
}

void TApplication::Run() {
  if (mainForm_ != nullptr && mainForm_->Handle() != nullptr) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    ::GetStartupInfoA(&si);
    const WORD show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWNORMAL;
    if (show == SW_SHOWMINIMIZED || show == SW_MINIMIZE || show == SW_SHOWMINNOACTIVE) {
      // The main form waits, unshown, for the first restore of the application window.
      ::ShowWindow(handle_, SW_SHOWMINNOACTIVE);
    } else {
      // Not SW_SHOWNORMAL: Windows would replace a first SW_SHOWNORMAL by the starter's show command.
      ::ShowWindow(handle_, SW_SHOWNOACTIVATE);
      mainForm_->Show();
    }
  }
  MSG msg;
  while (!terminated_) {
    const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    Dispatch(msg);
  }
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      continue;
    }
    Dispatch(msg);
  }
}

void TApplication::Dispatch(MSG& msg) {
  // Tab, Enter and Escape as in a dialog, for the main form's keys only.
  HWND form = MainFormWindow();
  if (form != nullptr && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST &&
      (msg.hwnd == form || ::IsChild(form, msg.hwnd)) && ::IsDialogMessageA(form, &msg))
    return;
  ::TranslateMessage(&msg);
  ::DispatchMessageA(&msg);
}

void TApplication::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  ::PostQuitMessage(0);
}

void TApplication::HandleException() {
  ShowException(CurrentExceptionMessage());
}

void TApplication::ShowException(const std::string& message) {
  if (OnException != nullptr) {
    OnException(message);
    return;
  }
  const std::string text = ErrorBoxText(message);
  const std::string caption = GetTitle();
  // The box's owner stays enabled, so that Windows can activate it again when the box closes.
  TThreadWindowsDisabled modal(handle_, false);
  ::MessageBoxA(handle_, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

void TApplication::Minimize() {
  ::ShowWindow(handle_, SW_MINIMIZE);
}

void TApplication::Restore() {
  ::ShowWindow(handle_, SW_RESTORE);
}

void TApplication::AfterRestore() {
  HWND form = MainFormWindow();
  if (form == nullptr) return;
  if (!mainForm_->Shown()) {
    mainForm_->Show();
  } else if (mainHiddenByMinimize_) {
    ::ShowWindow(form, SW_SHOW);
    ::SetForegroundWindow(form);
  }
  mainHiddenByMinimize_ = false;
}

HWND TApplication::MainFormWindow() const {
  return mainForm_ != nullptr && mainForm_->HandleAllocated() ? mainForm_->Handle() : nullptr;
}

LRESULT TApplication::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND form = MainFormWindow();
  switch (msg) {
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED && !iconic_) {
        iconic_ = true;
        if (form != nullptr && ::IsWindowVisible(form)) {
          ::ShowWindow(form, SW_HIDE);
          mainHiddenByMinimize_ = true;
        }
      } else if (wParam == SIZE_RESTORED && iconic_) {
        iconic_ = false;
        AfterRestore();
      }
      return 0;
    case WM_ACTIVATE:
      // The window has no size; whoever activates it (the taskbar, Alt+Tab, a closed box) means the form.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) ::PostMessageA(handle_, kActivateMainForm, 0, 0);
      break;
    case kActivateMainForm:
      if (form != nullptr && ::GetActiveWindow() == handle_ && ::IsWindowVisible(form) &&
          ::IsWindowEnabled(form))
        ::SetActiveWindow(form);
      return 0;
    case WM_CLOSE:
      // From the taskbar: closing the program is closing its main form, shown or not.
      if (form != nullptr)
        mainForm_->Close();
      else
        Terminate();
      return 0;
    case WM_NCDESTROY: {
      const LRESULT r = ::DefWindowProcA(handle_, msg, wParam, lParam);
      ::SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
      handle_ = nullptr;
      return r;
    }
  }
  return ::DefWindowProcA(handle_, msg, wParam, lParam);
}
