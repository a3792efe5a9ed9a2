// What the tests need of the Unix side under Wine to set up an installation that the elevated run must
// refuse (never shipped). Wine stores no DACL: it makes one from the Unix mode, where Everyone gets
// 0x1200a9 for 0755 and 0x1301ff for 0777, and setting a DACL only sets the mode.
#pragma once

#include <windows.h>
// aclapi.h and sddl.h need windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <string>

// Gives Everyone full control of `path` (the mode becomes 0777), or with `everyone` false takes its
// write rights away again (0755).
inline bool SetEveryoneMayWrite(const std::string& path, bool everyone = true) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const char* sddl =
      everyone ? "D:(A;OICI;FA;;;WD)" : "D:(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1200a9;;;WD)";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  const DWORD rc = SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
  LocalFree(descriptor);
  return rc == ERROR_SUCCESS;
}

// The Unix path of a DOS path (Wine's own converter, exported by kernel32); "" where there is none.
inline std::string UnixPath(const std::string& path) {
  using Convert = char*(CDECL*)(const WCHAR*);
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  WCHAR wide[MAX_PATH];
  if (!convert || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return "";
  char* unix = convert(wide);
  if (!unix) return "";
  std::string result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// A directory symlink at `link` (which must not exist) to the folder `target`: Wine shows it with
// FILE_ATTRIBUTE_REPARSE_POINT, while CreateSymbolicLinkA makes nothing. Made by the Unix `ln`, which
// Wine starts like a Windows program (its command line split as Windows splits one).
inline bool MakeDirectorySymlink(const std::string& link, const std::string& target) {
  const std::string unixTarget = UnixPath(target);
  // The link's folder exists, the link does not: convert the folder and append the name.
  const size_t slash = link.find_last_of('\\');
  const std::string unixFolder = UnixPath(link.substr(0, slash));
  if (unixTarget.empty() || unixFolder.empty()) return false;
  std::string command =
      "Z:\\bin\\ln -s \"" + unixTarget + "\" \"" + unixFolder + "/" + link.substr(slash + 1) + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // The handle of a Unix program is signalled before that program has run: wait for the link itself.
  for (int i = 0; i < 1000; ++i) {
    const DWORD attributes = GetFileAttributesA(link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    Sleep(10);
  }
  return false;
}
