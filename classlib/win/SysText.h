// The system's texts for error codes, in the two forms that the program's messages show them in.
#pragma once

#include <windows.h>

#include <string>

// The system's text for `code` in `language` (FormatMessageA, 256 characters at most, inserts left as
// they are), untrimmed; "" when the system has none or it does not fit.
std::string SystemMessage(DWORD code, DWORD language);

// The form inside the class library's own messages (the file that cannot be created): language 0,
// trailing characters of code 32 or less and trailing full stops removed, the start left alone.
std::string SysErrorMessage(DWORD code);

// The form of the launch's message: the calling thread's last error in LANG_USER_DEFAULT, blanks and
// control characters removed at both ends, full stops kept. Call it directly after the failing call.
std::string GetLastErrorText();

// The absolute form of `path` (GetFullPathNameA); `path` itself when the system cannot complete it.
std::string ExpandFileName(const std::string& path);
