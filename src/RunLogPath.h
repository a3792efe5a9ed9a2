// Where the /LOG file may go: the folders of its path, which the run checks and creates. Portable: no
// Windows headers.
#pragma once

#include <string>
#include <vector>

// The folders between the root of `fullPath` (a full path as GetFullPathName gives it) and its file,
// outermost first, as the length of each one's path without a trailing backslash: "C:\a\b\f.log"
// gives 4 and 6 ("C:\a" and "C:\a\b"). The roots are "C:\", "\\server\share\", "\\?\C:\" and
// "\\?\UNC\server\share\". False when there is no such root, no file name, an empty name, or a colon
// after the root: "f.qbz:x" names a stream of the file "f.qbz", whose name is not the log's own.
bool SplitLogPath(const std::string& fullPath, bool (*isLead)(unsigned char), std::vector<size_t>& folders);
