#include "RunLogPath.h"

bool SplitLogPath(const std::string& fullPath, bool (*isLead)(unsigned char), std::vector<size_t>& folders) {
  folders.clear();
  const bool drive = fullPath.size() > 2 && fullPath[1] == ':' && fullPath[2] == '\\' &&
                     ((fullPath[0] | 0x20) >= 'a' && (fullPath[0] | 0x20) <= 'z');
  if (!drive && fullPath.compare(0, 2, "\\\\") != 0) return false;
  // The root ends with its first backslash ("C:\"), its fourth ("\\server\share\", "\\?\C:\") or, after
  // "\\?\UNC\", its sixth.
  const bool uncPrefix = (fullPath[2] == '?' || fullPath[2] == '.') && fullPath.compare(3, 5, "\\UNC\\") == 0;
  int rootDelimiters = drive ? 1 : uncPrefix ? 6 : 4;
  size_t start = 0;
  for (size_t i = 0; i < fullPath.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(fullPath[i]);
    if (c == ':' && rootDelimiters == 0) return false;
    if (c == '\\') {
      if (i == start && i > 1) return false;
      if (rootDelimiters > 0) {
        --rootDelimiters;
      } else {
        folders.push_back(i);
      }
      start = i + 1;
    } else if (isLead(c)) {
      ++i;
    }
  }
  return rootDelimiters == 0 && start < fullPath.size();
}
