// Keeps Wine's virtual desktop alive for the length of a test run: one hidden window, forever.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  HWND w = CreateWindowExA(0, "STATIC", "sep-keepalive", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  MSG m;
  while (w && GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  return 0;
}
