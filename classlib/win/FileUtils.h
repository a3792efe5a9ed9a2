// File-system helpers of the class library.
#pragma once

#include <string>

// True only when `path` names an existing entry that is not a directory.
bool FileExists(const std::string& path);

// Whether `c` is a lead byte in the system's ANSI code page; the lead-byte predicate of the path rules
// (JoinPath, ExtractFileDir) on Windows.
bool AnsiLeadByte(unsigned char c);

// Whether a new file can be created in `dir`: creates one under a unique name and deletes it again.
// 0 when it could, else the system's error code.
unsigned long ProbeCreateInDirectory(const std::string& dir);

// Opens an existing file for writing, with no other opener allowed, and closes it unchanged. 0 when it
// could or when there is no such file; else the system's error code (a read-only or locked file).
unsigned long ProbeReplaceExisting(const std::string& path);
