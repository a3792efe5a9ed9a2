// What the form layer's window owners share: reading a window's text, registering a window class, and
// binding a window to the object that handles its messages.
#pragma once

#include <windows.h>

#include <string>

#include "LibTexts.h"
#include "win/ErrorBoundary.h"

// The icon resource that the program's windows show.
inline constexpr const char* kIconName = libtexts::kMainIconName;

std::string WindowText(HWND window);

// Registers the class `name` (program icon, arrow cursor) with `proc` unless it is registered already.
// Raises Exception "Fenster für <errorName> kann nicht erstellt werden" when the system refuses.
void RegisterWindowClass(const char* name, WNDPROC proc, const std::string& errorName);

// The one window procedure of the objects that own a window (T has `handle_` and
// `LRESULT WndProc(UINT, WPARAM, LPARAM)`, and befriends this class). T's WndProc clears
// GWLP_USERDATA at WM_NCDESTROY; later messages go to DefWindowProc.
class TWindowBinding {
 public:
  // CreateWindowEx for `self`. The window is bound to it at its first message, which arrives before
  // WM_NCCREATE (WM_GETMINMAXINFO first), so lpCreateParams would come too late.
  template <class T>
  static HWND Create(T& self, DWORD exStyle, const char* windowClass, const char* text, DWORD style, int left,
                     int top, int width, int height, HWND owner) {
    creating<T> = &self;
    HWND window = ::CreateWindowExA(exStyle, windowClass, text, style, left, top, width, height, owner,
                                    nullptr, ::GetModuleHandleA(nullptr), nullptr);
    creating<T> = nullptr;
    return window;
  }

  template <class T>
  static LRESULT CALLBACK WndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  template <class T>
  static inline T* creating = nullptr;
};

template <class T>
LRESULT CALLBACK TWindowBinding::WndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<T*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr && creating<T> != nullptr) {
    self = creating<T>;
    creating<T> = nullptr;
    self->handle_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (self == nullptr) return ::DefWindowProcA(window, msg, wParam, lParam);
  try {
    return self->WndProc(msg, wParam, lParam);
  } catch (...) {
    HandleAtBoundary();
    return 0;
  }
}
