// Links that only the Unix side of Wine can make: CreateSymbolicLinkA is a stub there, while a
// directory symlink made by `ln -s` shows the reparse attribute (0x400) by name.
#pragma once

#include <windows.h>

#include <string>

namespace wine_links {

// The Unix name of an existing file or folder; "" outside Wine.
inline std::string UnixName(const std::string& dosPath) {
  using Convert = char*(CDECL*)(const WCHAR*);
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  WCHAR wide[MAX_PATH];
  if (!convert || MultiByteToWideChar(CP_ACP, 0, dosPath.c_str(), -1, wide, MAX_PATH) <= 0) return "";
  char* unix = convert(wide);
  if (!unix) return "";
  const std::string name = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return name;
}

// Makes `link` (in an existing folder) a directory symlink to the existing folder `target`, with the
// system's own ln, which Wine starts like a Windows program; true once the link shows as one.
inline bool MakeDirectorySymlink(const std::string& target, const std::string& link) {
  const size_t cut = link.find_last_of('\\');
  const std::string parent = UnixName(link.substr(0, cut));
  const std::string unixTarget = UnixName(target);
  if (cut == std::string::npos || parent.empty() || unixTarget.empty()) return false;
  std::string command = "/bin/ln -s \"" + unixTarget + "\" \"" + parent + "/" + link.substr(cut + 1) + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  // Wine's handle of a Unix process gives no reliable end: look for the link itself.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  for (int i = 0; i < 500; ++i) {
    const DWORD attributes = GetFileAttributesA(link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    Sleep(20);
  }
  return false;
}

}  // namespace wine_links
