// File helpers shared by the stand-in exchangers of the tests and the demo (never shipped).
#pragma once

#include <windows.h>

#include <string>

// The stand-in exchanger's files beside itself: what it was given and saw (its record), and how it is
// to behave (its config).
inline constexpr char kExchangerRecordName[] = "exchanger-record.txt";
inline constexpr char kExchangerConfigName[] = "exchanger-config.txt";
// One line per start, appended, so that starts can be counted.
inline constexpr char kExchangerStartsName[] = "exchanger-starts.txt";
// The application's new build, put beside the exchanger by a test or the demo: the exchanger copies it
// over Quandelbrook3.exe, as the real tool installs the new version.
inline constexpr char kNewApplicationName[] = "exchanger-new-application.exe";
// The stand-in Quandelbrook3.exe builds beside the stand-in exchanger (tests/wine/CMakeLists.txt): the
// update's old version and its new one.
inline constexpr char kStandInApplicationName[] = "standin-application.exe";
inline constexpr char kStandInNewApplicationName[] = "standin-application-new.exe";

// The folder of the running .exe, with its trailing backslash: the exchangers work beside themselves.
inline std::string OwnFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// The whole file, read in blocks; false if it cannot be opened or read to its end. `share` lets a test
// read a file that the program still holds open for writing.
inline bool ReadWholeFile(const std::string& path, std::string& content, DWORD share = FILE_SHARE_READ) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  content.clear();
  char block[65536];
  DWORD got = 0;
  bool ok;
  while ((ok = ReadFile(file, block, sizeof block, &got, nullptr) != FALSE) && got > 0)
    content.append(block, got);
  CloseHandle(file);
  return ok;
}
