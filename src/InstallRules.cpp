/*
 * Decides from values that the caller has already read, without asking the system anything.
 * Versions are compared part by part as numbers, and the verdict on an installed version rests on
 * that comparison. The search for pending renames strips each entry to a plain path before testing
 * it against the folder.
 */
#include "InstallRules.h"

namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The path of one entry of the pending renames, without its "!" mark and its "\??\" prefix.
std::string PlainPath(std::string path) {
  // The mark stands before the prefix, so it must go first, or the comparison at position 0 would
  // miss the prefix.
  if (!path.empty() && path[0] == '!') path.erase(0, 1);
  if (path.compare(0, 4, "\\??\\") == 0) path.erase(0, 4);
  return path;
}

bool IsBelow(const std::string& path, const std::string& folder) {
  std::string prefix = folder;
  while (!prefix.empty() && (prefix.back() == '\\' || prefix.back() == '/')) prefix.pop_back();
  // The separator test keeps C:\App2\x from counting as below C:\App. The folder itself doesn't
  // count either, and an empty folder matches nothing.
  if (prefix.empty() || path.size() <= prefix.size() + 1 || path[prefix.size()] != '\\') return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(path[i]) != AsciiLower(prefix[i])) return false;
  return true;
}

}  // namespace

bool ParseFileVersion(const std::string& text, TFileVersion& version) {
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && (pos >= text.size() || text[pos++] != '.')) return false;
    const size_t begin = pos;
    uint32_t value = 0;
    // Stopping at 65536 keeps the value from overflowing: it can't exceed 655359, however many
    // digits follow.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value < 65536)
      value = value * 10 + static_cast<uint32_t>(text[pos++] - '0');
    if (pos == begin || value > 65535) return false;
    version.Part[i] = static_cast<uint16_t>(value);
  }
  return pos == text.size();
}

std::string FormatFileVersion(const TFileVersion& version) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text += '.';
    char digits[5];
    int n = 0;
    unsigned value = version.Part[i];
    // Runs at least once so that a zero part gives "0". Digits come out last first and are
    // appended in reverse.
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) text += digits[--n];
  }
  return text;
}

TFileVersion FileVersionFromHalves(uint32_t mostSignificant, uint32_t leastSignificant) {
  TFileVersion v;
  v.Part[0] = static_cast<uint16_t>(mostSignificant >> 16);
  // The cast keeps the low 16 bits: 0x00030001 gives parts 3 and 1.
  v.Part[1] = static_cast<uint16_t>(mostSignificant);
  v.Part[2] = static_cast<uint16_t>(leastSignificant >> 16);
  v.Part[3] = static_cast<uint16_t>(leastSignificant);
  return v;
}

int CompareFileVersions(const TFileVersion& a, const TFileVersion& b) {
  for (int i = 0; i < 4; ++i)
    if (a.Part[i] != b.Part[i]) return a.Part[i] < b.Part[i] ? -1 : 1;
  return 0;
}

TVersionVerdict JudgeInstalledVersion(bool readable, const TFileVersion& installed, const TFileVersion& from,
                                      const TFileVersion& to) {
  if (!readable) return TVersionVerdict::DoesNotApply;
  // Newer counts as current, as a detection rule "at least the new version" does: a rerun over a
  // later update must change nothing.
  if (CompareFileVersions(installed, to) >= 0) return TVersionVerdict::Current;
  // Only an exact match applies; a version between `from` and `to` is refused like an older one.
  if (CompareFileVersions(installed, from) == 0) return TVersionVerdict::Applies;
  return TVersionVerdict::DoesNotApply;
}

bool RenameWaitsInFolder(const std::string& operations, const std::string& folder) {
  size_t begin = 0;
  while (begin < operations.size()) {
    size_t end = operations.find('\0', begin);
    if (end == std::string::npos) end = operations.size();
    // An empty entry, as a deletion's target is, matches no folder and doesn't end the scan.
    if (IsBelow(PlainPath(operations.substr(begin, end - begin)), folder)) return true;
    begin = end + 1;
  }
  return false;
}

bool WindowCanBeSeen(bool flagsRead, uint32_t stationFlags, bool sessionRead, uint32_t sessionId) {
  constexpr uint32_t kVisible = 1;  // WSF_VISIBLE
  // Either sign alone is enough to rule out a visible window.
  if (flagsRead && (stationFlags & kVisible) == 0) return false;
  return !(sessionRead && sessionId == 0);
}
