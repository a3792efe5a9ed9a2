// File-system helpers of the class library.
#pragma once

#include <string>

// True only when `path` names an existing entry that is not a directory.
bool FileExists(const std::string& path);

// Whether `c` is a lead byte in the system's ANSI code page; the lead-byte predicate of the path rules
// (JoinPath, ExtractFileDir) on Windows.
bool AnsiLeadByte(unsigned char c);
