// Where the /LOG file may go: the folders of its path, which the run checks and creates. Portable: no
// Windows headers.
#pragma once

#include <cstddef>

// The folders between the root of `fullPath` (a full path as GetFullPathName gives it) and its file,
// outermost first, as the length of each one's path without a trailing backslash: "C:\a\b\f.log"
// gives 4 and 6 ("C:\a" and "C:\a\b"). The roots are "C:\", "\\server\share\", "\\?\C:\" and
// "\\?\UNC\server\share\". Gives the number of folders, at most `capacity`; -1 when there is no such
// root, no file name, an empty name, more folders, or a colon after the root: "f.qbz:x" names a
// stream of the file "f.qbz", whose name is not the log's own.
int SplitLogPath(const char* fullPath, bool (*isLead)(unsigned char), size_t* ends, int capacity);
