// Stands in for the installed application, Quandelbrook3.exe, in the tests; never shipped. Built twice,
// with the update's old and its new version in the version resource (tests/common/standin_version.rc.in):
// the stand-in exchanger puts the new build in place. Started with "hold=NAME" it runs until the named
// event is set, as an application that a user keeps open; otherwise it ends at once.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  const char* hold = std::strstr(commandLine, "hold=");
  if (hold == nullptr) return 0;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, hold + 5);
  if (event == nullptr) return 1;
  // Waits in its message loop, so that a starter's WaitForInputIdle sees the start done.
  MSG msg;
  for (;;) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
  }
  CloseHandle(event);
  return 0;
}
