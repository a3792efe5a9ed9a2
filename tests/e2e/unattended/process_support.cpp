/*
 * Runs programs and watches them from outside. RunProgram starts a process suspended, sets a
 * window-show hook, then loops until the process ends or the time limit passes. The hook callback
 * and the repeated enumeration both feed Note, which filters windows into a queue; the loop drains
 * it, records each window and hands it to the caller's callback. The callbacks reach the run's
 * state through one file-wide pointer, so one RunProgram call must return before another begins.
 * StartProgram and WaitForExit serve a run that stays in the background, and the remaining
 * functions wrap registry, file and child-window calls.
 */
#include "process_support.h"

#include <algorithm>

#include "ProgramTexts.h"

namespace e2e {

namespace {

// One minute, shared by RunProgram, WaitForExit and WaitForFile, so a hung program delays a test
// but cannot block it.
const DWORD kRunLimitMs = 60000;

// Lives on RunProgram's stack; gHook points to it only during that call.
struct THookState {
  DWORD processId = 0;
  TRunResult* result = nullptr;
  TOnShown onShown = nullptr;
  void* context = nullptr;
  std::vector<HWND> pending;
  // Keeps every window noted in this run, because the hook and the enumeration report the same
  // ones. A handle stays in the list after its window closes.
  std::vector<HWND> seen;
};
// A WinEvent callback gets no user pointer, so the state must be reachable from here. While it is
// null, Note ignores every window.
THookState* gHook = nullptr;

std::string ClassOf(HWND window) {
  char name[256] = "";
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

// WM_GETTEXT is sent directly because GetWindowText does not fetch a control's text from another
// process. A hung window costs at most 5 seconds and gives an empty string; text beyond 4095
// characters is cut.
std::string TextOf(HWND window) {
  char text[4096] = "";
  ::SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        nullptr);
  return text;
}

void Note(HWND window) {
  if (gHook == nullptr || window == nullptr) return;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  // An invisible window is dropped without entering `seen`, so a later look can still record it
  // once it is visible.
  if (pid != gHook->processId || !::IsWindowVisible(window)) return;
  for (HWND seen : gHook->seen)
    if (seen == window) return;
  gHook->seen.push_back(window);
  gHook->pending.push_back(window);
}

// An out-of-context hook calls back on the thread that set it, while that thread handles messages.
// Note therefore runs on RunProgram's own thread and needs no lock.
void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG, DWORD, DWORD) {
  // Only top-level windows: a control that becomes visible inside a window is no window of its own.
  if (object == OBJID_WINDOW && window != nullptr && ::GetAncestor(window, GA_PARENT) == ::GetDesktopWindow())
    Note(window);
}

BOOL CALLBACK OnTopLevel(HWND window, LPARAM) {
  Note(window);
  return TRUE;
}

}  // namespace

// A colon in second place marks a DOS path, which is returned unchanged. Otherwise "/tmp/a"
// becomes "Z:\tmp\a", so the Unix path must be absolute.
std::string DosPath(const std::string& unixPath) {
  if (unixPath.size() > 1 && unixPath[1] == ':') return unixPath;
  std::string dos = "Z:" + unixPath;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

// Returns null if the process cannot be created. Otherwise the caller owns the handle, and
// WaitForExit closes it.
HANDLE StartProgram(const std::string& exe, const std::string& arguments) {
  // The quotes keep a program path with spaces in one piece, as no separate application name is
  // passed. CreateProcessA takes a writable buffer, hence the local copy.
  std::string commandLine = "\"" + exe + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return nullptr;
  ::CloseHandle(info.hThread);
  return info.hProcess;
}

// Closes the handle, so the caller must not use it afterwards. A process that outlasts the limit
// is killed with 0xDEAD, which sets a hang apart from the program's own exit codes.
DWORD WaitForExit(HANDLE process) {
  DWORD code = 0xFFFFFFFF;
  if (::WaitForSingleObject(process, kRunLimitMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process, 0xDEAD);
    ::WaitForSingleObject(process, 5000);
  }
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  return code;
}

// If the process cannot be started, the result keeps its defaults: not ended, exit code
// 0xFFFFFFFF, no windows.
TRunResult RunProgram(const std::string& exe, const std::string& arguments, TOnShown onShown, void* context) {
  TRunResult result;
  std::string commandLine = "\"" + exe + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // Suspended until the hook is in place, so that not even the first window can come before it.
  if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &info))
    return result;
  THookState state;
  state.processId = info.dwProcessId;
  state.result = &result;
  state.onShown = onShown;
  state.context = context;
  gHook = &state;
  HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, OnWinEvent,
                                         info.dwProcessId, 0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  ::ResumeThread(info.hThread);
  const DWORD start = ::GetTickCount();
  // Once onShown returns false it is not called again in this run, but later windows are still
  // recorded.
  bool acting = onShown != nullptr;
  for (;;) {
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 it gives 32.
    const DWORD elapsed = ::GetTickCount() - start;
    if (elapsed >= kRunLimitMs) break;
    // Wine delivers no out-of-context WinEvents of another process, so the top-level windows are also
    // looked at every few milliseconds: a window or box that an unattended run shows stays up until
    // someone answers it, so it cannot slip between two looks.
    const DWORD wait = ::MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, 5, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
    ::EnumWindows(OnTopLevel, 0);
    while (!state.pending.empty()) {
      HWND window = state.pending.front();
      state.pending.erase(state.pending.begin());
      // Class and text are read before onShown is called, because onShown may close the window.
      TShownWindow shown;
      shown.ClassName = ClassOf(window);
      // A box's message is its static control's text; other windows are told by their caption.
      HWND message = shown.ClassName == "#32770" ? ::GetDlgItem(window, 0xFFFF) : nullptr;
      shown.Text = TextOf(message != nullptr ? message : window);
      result.Shown.push_back(shown);
      if (acting) acting = onShown(window, shown, context);
    }
    if (wait == WAIT_OBJECT_0) {
      // The process has ended; events it raised before may still be queued for the hook.
      while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
      result.Ended = true;
      break;
    }
  }
  // Only the time limit leads here without Ended, which stays false so that a test can tell a
  // killed run from a finished one.
  if (!result.Ended) {
    ::TerminateProcess(info.hProcess, 0xDEAD);
    ::WaitForSingleObject(info.hProcess, 5000);
  }
  ::UnhookWinEvent(hook);
  gHook = nullptr;
  ::GetExitCodeProcess(info.hProcess, &result.ExitCode);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return result;
}

// Creates the key if it is absent. The size counts the terminating null, which REG_SZ data
// includes.
void SetLookupText(const std::string& exec) {
  HKEY key = nullptr;
  ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, texts::kRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  ::RegSetValueExA(key, texts::kRegistryValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(exec.c_str()),
                   static_cast<DWORD>(exec.size() + 1));
  ::RegCloseKey(key);
}

// Writes the same value name as SetLookupText, so each of the two replaces what the other stored.
void SetLookupDword(DWORD value) {
  HKEY key = nullptr;
  ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, texts::kRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  ::RegSetValueExA(key, texts::kRegistryValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  ::RegCloseKey(key);
}

void ClearLookup() {
  ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, texts::kRegistryKey);
}

TTempDir::TTempDir() {
  char base[MAX_PATH];
  ::GetTempPathA(MAX_PATH, base);
  // Shared by all objects of the process, so several folders can exist at once; the process id
  // separates parallel test processes. A name already taken makes CreateDirectoryA fail, and the
  // next number is tried.
  static unsigned counter = 0;
  for (;;) {
    path_ = std::string(base) + "sep-unattended-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++counter);
    if (::CreateDirectoryA(path_.c_str(), nullptr)) break;
  }
}

// The read-only attribute is cleared first because DeleteFileA refuses such files. Cleaning goes
// one level deep, and files must be closed by then, as RemoveDirectoryA needs an empty folder.
TTempDir::~TTempDir() {
  for (const std::string& name : ListFolder(path_)) {
    const std::string file = File(name);
    ::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(file.c_str());
  }
  ::RemoveDirectoryA(path_.c_str());
}

// Sharing for writing lets a file be read while another process still has it open for output.
// False means it could not be opened, and `bytes` is then untouched; an empty file gives true and
// empty `bytes`.
bool ReadFileBytes(const std::string& path, std::string& bytes) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char block[65536];
  DWORD got = 0;
  while (::ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  ::CloseHandle(file);
  return true;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

// True for a folder as well as for a file.
bool Exists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Sorted so that two listings can be compared directly. A missing folder gives an empty list, and
// subfolders are listed like files.
std::vector<std::string> ListFolder(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA((dir + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// Looks every 10 ms. True says only that the name exists; the writer may not have finished the
// content.
bool WaitForFile(const std::string& path) {
  const DWORD start = ::GetTickCount();
  while (!Exists(path)) {
    if (::GetTickCount() - start > kRunLimitMs) return false;
    ::Sleep(10);
  }
  return true;
}

// Counts direct children of the class from zero: for index 1 the first search finds child 0 and
// the second continues behind it.
HWND FindChild(HWND parent, const char* className, int index) {
  HWND child = nullptr;
  for (int i = 0; i <= index; ++i) {
    child = ::FindWindowExA(parent, child, className, nullptr);
    // Stopping here matters: a null child passed to the next search would start again at the first
    // one.
    if (child == nullptr) return nullptr;
  }
  return child;
}

// A missing control and an empty one both give an empty string.
std::string ChildText(HWND parent, const char* className, int index) {
  HWND child = FindChild(parent, className, index);
  return child != nullptr ? TextOf(child) : std::string();
}

}  // namespace e2e
