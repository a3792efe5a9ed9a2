// What the tests need of Wine to set up an installation that the elevated run must refuse (never
// shipped); a directory symlink is wine_links.h's. Wine stores no DACL: it makes one from the Unix mode,
// where Everyone gets 0x1200a9 for 0755 and 0x1301ff for 0777, and setting a DACL only sets the mode.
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
