// What the unattended tests need of Win32, in one place so that a driver library can replace it: a
// run of the real program that records every window it shows, its boxes answered; the lookup's
// registry value; folders and files.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// A Unix path as Wine's programs see it (drive Z: is the root).
std::string DosPath(const std::string& unixPath);

struct TShownWindow {
  std::string ClassName;
  std::string Text;     // a box's message, else the window's caption
};

// One run of a program. While it runs, each top-level window that it shows is recorded (a WinEvent hook
// where the system delivers one, and a look at the top-level windows every few milliseconds), and
// `onShown` may act on it. Waits for the end, at most a minute.
struct TRunResult {
  DWORD ExitCode = 0xFFFFFFFF;
  bool Ended = false;
  std::vector<TShownWindow> Shown;
};
using TOnShown = bool (*)(HWND window, const TShownWindow& shown, void* context);  // false: stop acting
TRunResult RunProgram(const std::string& exe, const std::string& arguments, TOnShown onShown = nullptr,
                      void* context = nullptr);

// Starts a program and returns at once; the caller waits on the process handle.
HANDLE StartProgram(const std::string& exe, const std::string& arguments);
DWORD WaitForExit(HANDLE process);

// The lookup's registry value: REG_SZ text, a REG_DWORD, or none (the key removed).
void SetLookupText(const std::string& exec);
void SetLookupDword(DWORD value);
void ClearLookup();

// A fresh folder below the session's temporary folder, removed with its files by the destructor.
class TTempDir {
 public:
  TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  ~TTempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

bool ReadFileBytes(const std::string& path, std::string& bytes);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& dir);
// Waits until the file exists, at most a minute.
bool WaitForFile(const std::string& path);

// The text of a control of `window`'s class with the given class name whose text passes `accept`.
std::string ChildText(HWND parent, const char* className, int index);
HWND FindChild(HWND parent, const char* className, int index);

}  // namespace e2e
