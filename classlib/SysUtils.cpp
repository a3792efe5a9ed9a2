/*
 * Byte-wise text helpers that keep no state: path splitting and joining, trimming, and the wording
 * of messages. The path functions take a lead-byte test, because a backslash byte can be half of a
 * double-byte character.
 */
#include "SysUtils.h"

bool NoLeadBytes(unsigned char) {
  return false;
}

bool EndsWithPathDelimiter(const std::string& text, const LeadBytePredicate& isLead) {
  if (text.empty() || text.back() != '\\') return false;
  // A backslash byte may be the trail byte of a double-byte character; only a walk from the start
  // tells which bytes are lead bytes.
  size_t i = 0;
  const size_t last = text.size() - 1;
  while (i < last) {
    if (isLead(static_cast<unsigned char>(text[i]))) {
      // The final backslash is this lead byte's second half: with 0x83 as a lead byte, the text 83
      // 5C does not end in a delimiter.
      if (i + 1 == last) return false;
      i += 2;
    } else {
      ++i;
    }
  }
  return true;
}

std::string JoinPath(const std::string& dir, const std::string& fileName, const LeadBytePredicate& isLead) {
  if (EndsWithPathDelimiter(dir, isLead)) return dir + fileName;
  return dir + "\\" + fileName;
}

std::string ExtractFileDir(const std::string& path, const LeadBytePredicate& isLead) {
  // Walk forward so that trail bytes are known; remember the end of the last separator seen.
  size_t cut = 0;
  size_t i = 0;
  while (i < path.size()) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    // A lead byte with nothing after it counts as an ordinary character, so the walk stays inside
    // the text.
    if (isLead(c) && i + 1 < path.size()) {
      i += 2;
      continue;
    }
    if (c == '\\' || c == ':') cut = i + 1;
    ++i;
  }
  return path.substr(0, cut);
}

std::string TrimControlAndBlanks(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

std::string TrimTrailingBlanksAndStops(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    const unsigned char c = static_cast<unsigned char>(text[end - 1]);
    if (c > 32 && c != '.') break;
    --end;
  }
  return text.substr(0, end);
}

std::string ErrorBoxText(const std::string& message) {
  // The cast makes bytes above 127 sort after the full stop (46), so a final umlaut gets one too;
  // "!" (33) does not.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::string FormatText(const std::string& pattern, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Inserted arguments are not scanned again, so a "%s" inside a file name stays as it is. Once
    // the arguments run out, further "%s" are copied literally.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}
