/*
 * Reads window texts into strings and registers window classes; a class must be registered before
 * a window of that name is created, and repeated calls do no harm.
 */
#include "win/WindowSupport.h"

#include "LibTexts.h"
#include "SysUtils.h"

std::string WindowText(HWND window) {
  const int length = ::GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  // One more for the terminator that GetWindowTextA writes: a length of 5 needs 6.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int got = ::GetWindowTextA(window, &text[0], length + 1);
  // The reported length can exceed the real one, so the count actually copied decides.
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

void RegisterWindowClass(const char* name, WNDPROC proc, const std::string& errorName) {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  if (::GetClassInfoExA(instance, name, &wc)) return;
  wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = ::LoadIconA(instance, kIconName);
  wc.hIconSm =
      static_cast<HICON>(::LoadImageA(instance, kIconName, IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                      ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  wc.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.lpszClassName = name;
  if (!::RegisterClassExA(&wc)) throw Exception(FormatText(libtexts::kCreateWindowFailed, {errorName}));
}
