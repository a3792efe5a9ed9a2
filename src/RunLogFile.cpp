#include "RunLogFile.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstring>

#include "ProgramTexts.h"
#include "RunLogPath.h"
#include "RunOutcome.h"
#include "SysUtils.h"
#include "win/FileUtils.h"
#include "win/Handles.h"

namespace {

using TGuarded = std::string[4];

// Another run holds the log for one write; waiting longer means that something else holds the file,
// and the line is given up.
constexpr int kOpenAttempts = 100;
constexpr DWORD kOpenRetryMs = 10;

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

// The name that a file made at `path` now would have, in `name`: the full path, its folder in long
// names (a short name of the folder, or "..", then gives the same text). Paths are held to MAX_PATH, as
// CreateFileA holds them.
bool LongName(const char* path, WCHAR (&name)[MAX_PATH]) noexcept {
  char full[MAX_PATH];
  char* file = nullptr;
  const DWORD n = ::GetFullPathNameA(path, MAX_PATH, full, &file);
  if (n == 0 || n >= MAX_PATH) return false;
  char longName[MAX_PATH];
  DWORD dir = 0;
  if (file != nullptr) {
    const char first = *file;
    *file = '\0';
    dir = ::GetLongPathNameA(full, longName, MAX_PATH);
    *file = first;
  }
  const size_t rest = std::strlen(file != nullptr ? file : "");
  if (dir == 0 || dir + rest >= MAX_PATH)
    std::memcpy(longName, full, n + 1);
  else
    std::memcpy(longName + dir, file, rest + 1);
  return ::MultiByteToWideChar(CP_ACP, 0, longName, -1, name, MAX_PATH) > 0;
}

// For a file or folder that does not exist yet: whether making it would make one of `guarded`. As the
// file system compares names: case-insensitively, character by character.
bool IsGuardedName(const char* path, const TGuarded& guarded) noexcept {
  WCHAR name[MAX_PATH];
  WCHAR other[MAX_PATH];
  if (!LongName(path, name)) return true;
  for (const std::string& g : guarded)
    if (!g.empty() && LongName(g.c_str(), other) &&
        ::CompareStringOrdinal(name, -1, other, -1, TRUE) == CSTR_EQUAL)
      return true;
  return false;
}

// For the open log of `size` bytes, which nobody else can write meanwhile: whether it is one of
// `guarded`, by whatever name it was reached.
bool IsGuardedFile(HANDLE log, LARGE_INTEGER size, const TGuarded& guarded) noexcept {
  for (const std::string& g : guarded) {
    // Another size is another file. The look by name is cheap; the identity is not (under Wine the
    // volume's serial number costs about half a millisecond).
    WIN32_FILE_ATTRIBUTE_DATA seen;
    if (g.empty() || !::GetFileAttributesExA(g.c_str(), GetFileExInfoStandard, &seen) ||
        seen.nFileSizeLow != size.LowPart || seen.nFileSizeHigh != static_cast<DWORD>(size.HighPart))
      continue;
    // Reading the identity needs no rights on the file, and full sharing opens a running program too.
    THandle other(::CreateFileA(g.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION mine;
    BY_HANDLE_FILE_INFORMATION info;
    // A file whose identity cannot be had counts as the same.
    if (!::GetFileInformationByHandle(log, &mine)) return true;
    if (other.IsValid() && ::GetFileInformationByHandle(other.Get(), &info) &&
        info.dwVolumeSerialNumber == mine.dwVolumeSerialNumber &&
        info.nFileIndexHigh == mine.nFileIndexHigh && info.nFileIndexLow == mine.nFileIndexLow)
      return true;
  }
  return false;
}

bool MakeFolder(const char* folder) noexcept {
  TLocalMem descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(TRunLogFile::kFolderSecurity, SDDL_REVISION_1,
                                                              descriptor.Receive(), nullptr))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.Get(), FALSE};
  // Another run may have made it meanwhile.
  return ::CreateDirectoryA(folder, &attributes) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// Appends `bytes` to the log at `full`, with the byte-order mark in front where the file is empty.
void Append(const char* full, const std::string& bytes, const TGuarded& guarded) noexcept {
  // Each line is written with no other writer (others may only read): lines of two runs never mix, not
  // even where appends are not atomic (Wine), and a run that finds the log new or empty has its mark
  // and line in before any other run's line.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // The link itself, if it is one, so that its attribute shows.
    THandle file(::CreateFileA(full, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.IsValid()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_SHARING_VIOLATION) {
        ::Sleep(kOpenRetryMs);
        continue;
      }
      if (error != ERROR_FILE_NOT_FOUND || IsGuardedName(full, guarded)) return;
      // Never OPEN_ALWAYS: a file that appeared since the look above is opened, and checked, above.
      file.Attach(::CreateFileA(full, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.IsValid()) {
        if (::GetLastError() == ERROR_FILE_EXISTS) continue;
        return;
      }
    }
    FILE_STANDARD_INFO standard;
    // A hard link's other name may be a file that the log must never reach: one name only. The link
    // attribute by name: held without delete sharing, the name cannot be given to another file.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandleEx(file.Get(), FileStandardInfo, &standard, sizeof standard) ||
        standard.Directory || standard.NumberOfLinks != 1 ||
        (::GetFileAttributesA(full) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        IsGuardedFile(file.Get(), standard.EndOfFile, guarded))
      return;
    DWORD written = 0;
    // No other writer comes between the mark and the line.
    if (standard.EndOfFile.QuadPart == 0) ::WriteFile(file.Get(), "\xEF\xBB\xBF", 3, &written, nullptr);
    ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return;
  }
}

// Makes the missing folders of the log's full path and holds each open, checked: a real folder, no
// link; then appends. Held without delete sharing, none can be renamed or replaced by a link on Windows
// until the line is in (Wine lets a held folder be renamed). `ends` are where the folders' names end in
// `full`.
void AppendWithin(char* full, const size_t* ends, int folders, const std::string& bytes,
                  const TGuarded& guarded) noexcept {
  if (folders == 0) return Append(full, bytes, guarded);
  full[*ends] = '\0';
  bool usable = ::GetFileAttributesA(full) != INVALID_FILE_ATTRIBUTES ||
                (!IsGuardedName(full, guarded) && MakeFolder(full));
  THandle handle;
  if (usable)
    handle.Attach(::CreateFileA(full, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
  // By name: Wine shows a directory link's reparse attribute there only, not through the handle.
  const DWORD attributes = ::GetFileAttributesA(full);
  usable =
      handle.IsValid() && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY;
  full[*ends] = '\\';
  if (usable) AppendWithin(full, ends + 1, folders - 1, bytes, guarded);
}

}  // namespace

void TRunLogFile::SetPath(const std::string& path) {
  path_ = path;
  char self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  guarded_[0].assign(self, n < MAX_PATH ? n : 0);
}

void TRunLogFile::SetInstallDir(const std::string& dir) {
  const std::string base = JoinPath(dir, "", AnsiLeadByte);
  guarded_[1] = base + texts::kPackageFileName;
  guarded_[2] = base + texts::kExchangerFileName;
  guarded_[3] = base + texts::kApplicationExe;
}

void TRunLogFile::Write(const std::string& message) const noexcept {
  if (path_.empty()) return;
  try {
    const std::string line = FormatLogLine(Now(), message);
    if (line.empty()) return;
    // Opened for each line: a viewer may follow the file, and two runs may be given the same /LOG.
    char full[MAX_PATH];
    const DWORD n = ::GetFullPathNameA(path_.c_str(), MAX_PATH, full, nullptr);
    size_t ends[MAX_PATH / 2];
    const int folders = n > 0 && n < MAX_PATH ? SplitLogPath(full, &AnsiLeadByte, ends, MAX_PATH / 2) : -1;
    if (folders >= 0) AppendWithin(full, ends, folders, AnsiToUtf8(line), guarded_);
  } catch (...) {
    // Out of memory for a line: the line is lost, the run goes on.
  }
}
