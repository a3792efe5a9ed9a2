/*
 * Splits a full path in one pass: backslashes first use up the root's count, then each later one
 * records where a folder ends.
 */
#include "RunLogPath.h"

#include <cstring>

int SplitLogPath(const char* fullPath, bool (*isLead)(unsigned char), size_t* ends, int capacity) {
  const size_t size = std::strlen(fullPath);
  const bool drive = size > 2 && fullPath[1] == ':' && fullPath[2] == '\\' &&
                     ((fullPath[0] | 0x20) >= 'a' && (fullPath[0] | 0x20) <= 'z');
  if (!drive && std::strncmp(fullPath, "\\\\", 2) != 0) return -1;
  // The root ends with its first backslash ("C:\"), its fourth ("\\server\share\", "\\?\C:\") or, after
  // "\\?\UNC\", its sixth.
  const bool uncPrefix =
      size > 2 && (fullPath[2] == '?' || fullPath[2] == '.') && std::strncmp(fullPath + 3, "\\UNC\\", 5) == 0;
  int rootDelimiters = drive ? 1 : uncPrefix ? 6 : 4;
  int count = 0;
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(fullPath[i]);
    // The colon of "C:\" or "\\?\C:\" passes, as root backslashes are still due there.
    if (c == ':' && rootDelimiters == 0) return -1;
    if (c == '\\') {
      // Indexes 0 and 1 are exempt for the leading "\\".
      if (i == start && i > 1) return -1;
      if (rootDelimiters > 0) {
        --rootDelimiters;
      } else {
        if (count == capacity) return -1;
        ends[count++] = i;
      }
      start = i + 1;
    } else if (isLead(c) && i + 1 < size) {
      // A double-byte character's second byte can be 0x5C, which is no separator.
      ++i;
    }
  }
  // After a trailing backslash `start` equals `size`: no file name.
  return rootDelimiters == 0 && start < size ? count : -1;
}
