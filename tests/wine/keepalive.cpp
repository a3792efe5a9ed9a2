// Keeps Wine's virtual desktop alive for the length of a test run: one hidden window, forever.
// With a file name as argument it creates that file once its window exists, so the session can
// wait for the desktop to be up before many tests start their first windows at once.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int) {
  HWND w =
      CreateWindowExA(0, "STATIC", "sep-keepalive", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (w && cmdLine && *cmdLine) {
    HANDLE f = CreateFileA(cmdLine, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  MSG m;
  while (w && GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  return 0;
}
