#include "win/SysText.h"

#include <cstring>
#include <vector>

#include "SysUtils.h"

// The two forms differ because their messages differ: the file error's text comes from the class
// library, which asks in language 0 (the thread's, then the user's, ...) and strips only the end; the
// launch's text asks for the user's default language and trims both ends, keeping a final full stop.
std::string SystemMessage(DWORD code, DWORD language) {
  char buffer[256];
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                   language, buffer, sizeof buffer, nullptr);
  // Zero also when the text would not fit the buffer.
  if (n == 0) return std::string();
  return std::string(buffer, strnlen(buffer, n));
}

std::string SysErrorMessage(DWORD code) {
  return TrimTrailingBlanksAndStops(SystemMessage(code, 0));
}

std::string GetLastErrorText() {
  const DWORD code = ::GetLastError();
  return TrimControlAndBlanks(SystemMessage(code, LANG_USER_DEFAULT));
}

std::string ExpandFileName(const std::string& path) {
  char small[MAX_PATH];
  char* part = nullptr;
  DWORD n = ::GetFullPathNameA(path.c_str(), sizeof small, small, &part);
  if (n == 0) return path;
  if (n < sizeof small) return std::string(small, n);
  // Too long for MAX_PATH: n is the size needed, terminator included.
  std::vector<char> large(n);
  n = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(large.size()), large.data(), &part);
  if (n == 0 || n >= large.size()) return path;
  return std::string(large.data(), n);
}
