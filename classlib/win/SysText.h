// System texts as the class library shows them inside its own error messages.
#pragma once

#include <windows.h>

#include <string>

// The system's text for `code` (FormatMessageA, language 0, 256 characters at most) without trailing
// characters of code 32 or less and without trailing full stops; "" when the system has none.
std::string SysErrorMessage(DWORD code);

// The absolute form of `path` (GetFullPathNameA); `path` itself when the system cannot complete it.
std::string ExpandFileName(const std::string& path);
