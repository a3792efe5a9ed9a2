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
