#include "RunLogFile.h"

#include <windows.h>

#include "RunOutcome.h"
#include "win/Handles.h"

namespace {

TLocalStamp Now() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  TIME_ZONE_INFORMATION zone;
  const DWORD kind = ::GetTimeZoneInformation(&zone);
  LONG bias = zone.Bias;
  if (kind == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  if (kind == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  if (kind == TIME_ZONE_ID_INVALID) bias = 0;
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, static_cast<int>(bias)};
}

// The messages hold the ANSI code page's bytes (the system's texts come in it too); the file is UTF-8,
// which the log viewers read whatever the machine's code page.
std::string AnsiToUtf8(const std::string& text) {
  if (text.empty()) return text;
  const int wide = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (wide <= 0) return std::string();
  std::wstring w(static_cast<size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &w[0], wide);
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

void TRunLogFile::Write(const std::string& message) const noexcept {
  if (path_.empty()) return;
  try {
    const std::string line = FormatLogLine(Now(), message);
    if (line.empty()) return;
    // Opened for each line, shared: a viewer may follow the file, and two runs given the same /LOG
    // each append whole lines (FILE_APPEND_DATA writes at the end of the file as it is then).
    THandle file(::CreateFileA(path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return;
    std::string bytes = AnsiToUtf8(line);
    LARGE_INTEGER size;
    // The mark goes only at the start of a file, so that appending to an old log adds none in the middle.
    if (::GetFileSizeEx(file.Get(), &size) && size.QuadPart == 0) bytes.insert(0, "\xEF\xBB\xBF");
    DWORD written = 0;
    ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  } catch (...) {
    // Out of memory for a line: the line is lost, the run goes on.
  }
}
