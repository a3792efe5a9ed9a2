// The program entry: the application, its one window, the message loop.
#include <windows.h>

#include "FormSelfExtractingPatchMain.h"
#include "win/Forms.h"

namespace {

// Users start the program from their downloads folder, where a planted DLL of a system name would be
// loaded before the system's own. SetDefaultDllDirectories exists from Windows 8 (7 with KB2533623),
// hence the lookup; SetDllDirectory("") at least takes the current directory out of the search.
void RestrictDllSearchToSystem() {
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  if (HMODULE kernel = ::GetModuleHandleA("kernel32.dll")) {
    auto fn = reinterpret_cast<TSetDefaultDllDirectories>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (fn != nullptr) fn(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  ::SetDllDirectoryA("");
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearchToSystem();
  // What escapes here comes from building the window out of its stored layout (errors in handlers are
  // shown by the loop): the program ends without showing the window.
  try {
    TApplication application;
    Application->Initialize();
    Application->CreateForm(frmSelfExtractingPatchMain);
    Application->Run();
  } catch (...) {
    frmSelfExtractingPatchMain = nullptr;
    ShowFatalError(CurrentExceptionMessage());
    return 1;
  }
  frmSelfExtractingPatchMain = nullptr;
  return 0;
}
