#include "win/SysText.h"

#include <vector>

#include "SysUtils.h"

std::string SysErrorMessage(DWORD code) {
  char buffer[256];
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                   0, buffer, sizeof buffer, nullptr);
  return TrimTrailingBlanksAndStops(std::string(buffer, n));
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
