// Makes a box or a dialog modal for the whole program: the thread's other top-level windows take no
// input while it is open.
#pragma once

#include <windows.h>

#include <exception>
#include <vector>

// While it lives, the thread's visible and enabled top-level windows are disabled, all but
// `keepEnabled`; the same windows are enabled again at its end. A message box's owner must be kept:
// Windows activates the owner when the box closes, which fails while the owner is still disabled.
// With `failCriticalErrors` the system also shows no critical-error boxes meanwhile (a drive without a
// medium, say, while the user browses) and the previous error mode comes back at the end.
// Raises std::bad_alloc when the list of windows cannot be held; nothing has been changed then.
class TThreadWindowsDisabled {
 public:
  TThreadWindowsDisabled(HWND keepEnabled, bool failCriticalErrors)
      : failCriticalErrors_(failCriticalErrors) {
    Collector collector{keepEnabled, &windows_, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(&collector));
    if (collector.failure) std::rethrow_exception(collector.failure);
    for (HWND w : windows_) ::EnableWindow(w, FALSE);
    if (failCriticalErrors_) previousMode_ = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  }
  TThreadWindowsDisabled(const TThreadWindowsDisabled&) = delete;
  TThreadWindowsDisabled& operator=(const TThreadWindowsDisabled&) = delete;
  ~TThreadWindowsDisabled() {
    if (failCriticalErrors_) ::SetErrorMode(previousMode_);
    for (HWND w : windows_) ::EnableWindow(w, TRUE);
  }

 private:
  struct Collector {
    HWND keepEnabled;
    std::vector<HWND>* windows;
    std::exception_ptr failure;
  };
  // Called by the system: a failed allocation is carried out of the enumeration, not thrown through it.
  static BOOL CALLBACK Collect(HWND w, LPARAM param) noexcept {
    Collector& c = *reinterpret_cast<Collector*>(param);
    try {
      if (w != c.keepEnabled && ::IsWindowVisible(w) && ::IsWindowEnabled(w)) c.windows->push_back(w);
      return TRUE;
    } catch (...) {
      c.failure = std::current_exception();
      return FALSE;
    }
  }

  std::vector<HWND> windows_;
  bool failCriticalErrors_;
  UINT previousMode_ = 0;
};
