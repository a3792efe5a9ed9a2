#include "RunLogPath.h"

namespace {

// The index of the next backslash from `from` that is not the second byte of a double-byte character,
// or npos; false when a colon comes first.
bool NextDelimiter(const std::string& path, size_t from, bool (*isLead)(unsigned char), size_t& at) {
  for (size_t i = from; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == ':') return false;
    if (c == '\\') {
      at = i;
      return true;
    }
    if (isLead(c) && i + 1 < path.size()) ++i;
  }
  at = std::string::npos;
  return true;
}

// Moves `pos` past `count` names that each end in a backslash.
bool SkipNames(const std::string& path, int count, bool (*isLead)(unsigned char), size_t& pos) {
  for (; count > 0; --count) {
    size_t at = 0;
    if (!NextDelimiter(path, pos, isLead, at) || at == std::string::npos || at == pos) return false;
    pos = at + 1;
  }
  return true;
}

bool StartsWith(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool SplitLogPath(const std::string& fullPath, bool (*isLead)(unsigned char), std::vector<std::string>& folders) {
  folders.clear();
  size_t pos = 0;
  if (StartsWith(fullPath, 0, "\\\\?\\") || StartsWith(fullPath, 0, "\\\\.\\")) {
    pos = 4;
    const bool unc = StartsWith(fullPath, pos, "UNC\\") || StartsWith(fullPath, pos, "unc\\");
    if (unc) pos += 4;
    // The drive ("C:") is the one name with a colon; a device's name ("pipe") is a root as well.
    if (!unc && fullPath.size() > pos + 2 && IsLetter(fullPath[pos]) && fullPath[pos + 1] == ':' &&
        fullPath[pos + 2] == '\\')
      pos += 3;
    else if (!SkipNames(fullPath, unc ? 2 : 1, isLead, pos))
      return false;
  } else if (StartsWith(fullPath, 0, "\\\\")) {
    pos = 2;
    if (!SkipNames(fullPath, 2, isLead, pos)) return false;
  } else if (fullPath.size() > 2 && IsLetter(fullPath[0]) && fullPath[1] == ':' && fullPath[2] == '\\') {
    pos = 3;
  } else {
    return false;
  }
  for (;;) {
    size_t at = 0;
    if (!NextDelimiter(fullPath, pos, isLead, at)) return false;
    if (at == std::string::npos) return pos < fullPath.size();
    if (at == pos) return false;
    folders.push_back(fullPath.substr(0, at));
    pos = at + 1;
  }
}
