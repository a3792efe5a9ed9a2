// The demo installation's Quandelbrook3.exe (tools/demo.sh); the project's own, never shipped. The
// patch program does not start it; it only has to be there, as the installed application would be.
// Started by hand, it says what it is.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  MessageBoxA(nullptr, "Quandelbrook 3 (Demo-Installation)", "Quandelbrook 3", MB_OK | MB_ICONINFORMATION);
  return 0;
}
