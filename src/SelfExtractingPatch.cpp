// The program entry: the command line, then the application, its one window, the message loop; or,
// unattended, the same window's run without showing it.
#include <windows.h>

#include <string>

#include "CommandLine.h"
#include "FormSelfExtractingPatchMain.h"
#include "InstallState.h"
#include "ProgramTexts.h"
#include "RunLogFile.h"
#include "RunOutcome.h"
#include "SysUtils.h"
#include "win/ErrorBoundary.h"
#include "win/FileUtils.h"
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

// The log file of the run, which the entry owns; the application's error handler of an unattended run
// writes to it. A pointer, so that nothing runs before the entry.
TRunLogFile* gRunLog = nullptr;

void LogInsteadOfBox(const std::string& message) {
  gRunLog->Write(message);
}

int Finish(TExitCode code) {
  gRunLog->Write(FormatText(texts::kExitCodeLine, {std::to_string(static_cast<uint32_t>(code))}));
  return static_cast<int>(code);
}

void UsageBox(const std::string& text, UINT icon) {
  ::MessageBoxA(nullptr, text.c_str(), texts::kWindowCaption, MB_OK | icon);
}

// Nobody can answer a box here: the distribution tool may run us as SYSTEM in session 0. The main
// window is loaded from its layout and its run takes the same paths as a user's, but no window is
// ever created: there is no display to show one on, and bringing it up would cost the run more than
// anything else it does.
int RunUnattended(const TCommandLine& command) {
  try {
    TApplication application(true);
    Application->OnException = &LogInsteadOfBox;
    Application->Initialize();
    try {
      Application->CreateForm(frmSelfExtractingPatchMain);
    } catch (...) {
      frmSelfExtractingPatchMain = nullptr;
      gRunLog->Write(CurrentExceptionMessage());
      return Finish(TExitCode::LayoutUnreadable);
    }
    if (command.HasDir) frmSelfExtractingPatchMain->SetInstallDirOverride(command.Dir);
    frmSelfExtractingPatchMain->SetRunLog(gRunLog);
    const TExitCode code = frmSelfExtractingPatchMain->RunUnattended(command.CheckOnly);
    frmSelfExtractingPatchMain = nullptr;
    return Finish(code);
  } catch (...) {
    // Not one of the run's own errors (no memory, say): the same code as a window that cannot be had.
    frmSelfExtractingPatchMain = nullptr;
    gRunLog->Write(CurrentExceptionMessage());
    return Finish(TExitCode::LayoutUnreadable);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearchToSystem();
  const TCommandLine command = ParseCommandLine(SkipProgramName(::GetCommandLineA()));
  // Before anything can touch a drive: a critical-error box would hang an unattended rollout.
  if (command.Unattended) ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  TRunLogFile runLog;
  if (command.HasLog) runLog.SetPath(command.Log);
  if (command.HasDir) runLog.SetInstallDir(command.Dir);
  gRunLog = &runLog;

  std::string refusal;
  if (!command.Understood()) refusal = FormatText(texts::kBadArgument, {command.Bad});
  // A window or a box that nobody can see waits for ever (a run as SYSTEM in session 0, a mistyped /S):
  // such a run ends at once, and says why in its log.
  if (!command.Unattended && !WindowStationIsVisible()) {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    gRunLog->Write(refusal);
    gRunLog->Write(texts::kNoVisibleDesktop);
    return Finish(TExitCode::BadCommandLine);
  }
  if (!refusal.empty()) {
  } else if (command.Help) {
    if (!command.Unattended) UsageBox(texts::kUsage, MB_ICONINFORMATION);
    return 0;
  } else if (!command.Unattended && command.HasDir &&
             !FileExists(JoinPath(command.Dir, texts::kApplicationExe, AnsiLeadByte))) {
    // Unattended, the run's own check of the directory decides, in its place after the lock.
    refusal = FormatText(texts::kDirWithoutApplication, {command.Dir});
  }
  if (!refusal.empty()) {
    gRunLog->Write(refusal);
    if (!command.Unattended) UsageBox(refusal + "\r\n\r\n" + texts::kUsage, MB_ICONERROR);
    return Finish(TExitCode::BadCommandLine);
  }
  if (command.Unattended) return RunUnattended(command);

  // What escapes here comes from building the window out of its stored layout (errors in handlers are
  // shown by the loop): the program ends without showing the window.
  try {
    TApplication application;
    Application->Initialize();
    Application->CreateForm(frmSelfExtractingPatchMain);
    if (command.HasDir) frmSelfExtractingPatchMain->SetInstallDirOverride(command.Dir);
    if (command.HasLog) frmSelfExtractingPatchMain->SetRunLog(gRunLog);
    Application->Run();
  } catch (...) {
    frmSelfExtractingPatchMain = nullptr;
    ShowFatalError(CurrentExceptionMessage());
    return 1;
  }
  frmSelfExtractingPatchMain = nullptr;
  return 0;
}
