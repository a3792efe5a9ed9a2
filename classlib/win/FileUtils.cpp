#include "win/FileUtils.h"

#include <windows.h>

#include "win/Handles.h"

bool FileExists(const std::string& path) {
  WIN32_FIND_DATAA data;
  TFindHandle find(::FindFirstFileA(path.c_str(), &data));
  return find.IsValid() && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool AnsiLeadByte(unsigned char c) {
  return ::IsDBCSLeadByte(c) != FALSE;
}

unsigned long ProbeCreateInDirectory(const std::string& dir) {
  char name[MAX_PATH];
  // With 0 as the number the system picks an unused name and creates the file, empty and closed.
  if (::GetTempFileNameA(dir.c_str(), "sep", 0, name) == 0) return ::GetLastError();
  if (!::DeleteFileA(name)) return ::GetLastError();
  return 0;
}

unsigned long ProbeReplaceExisting(const std::string& path) {
  // The access and share mode of the real write, but OPEN_EXISTING: nothing is created or cut.
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? 0 : code;
  }
  ::CloseHandle(h);
  return 0;
}
