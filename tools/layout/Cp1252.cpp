/*
 * Converts between Windows-1252 bytes, Unicode code points and UTF-8, with one 32-entry table for
 * the bytes where 1252 departs from Latin-1. ToUnicode and FromUnicode read that table in opposite
 * directions, and ToUtf8 chains ToUnicode into AppendUtf8 byte by byte. DecodeUtf8 goes the other
 * way, one sequence per call, through a position that the caller owns; failures come back as -1,
 * not as exceptions.
 */
#include "Cp1252.h"

namespace cp1252 {
namespace {

// 0x80..0x9F; the rest of 1252 is Latin-1, which is Unicode's first 256 code points.
const long kHigh[32] = {0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, -1,     0x017D, -1,
                        -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178};

}  // namespace

long ToUnicode(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : byte;
}

int FromUnicode(long cp) {
  // Gives exactly -1 for each negative input; without this test the next line would hand -5 back
  // as if it were a byte.
  if (cp < 0) return -1;
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

// Does not check cp: the caller passes 0 to 0x10FFFF. Example: 0x20AC takes the three-byte branch
// and becomes E2 82 AC.
void AppendUtf8(std::string& out, long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

long DecodeUtf8(const std::string& text, size_t& pos) {
  const size_t n = text.size();
  if (pos >= n) return -1;
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  int extra;
  long cp;
  if (c < 0x80) {
    ++pos;
    return c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
  } else {
    // A continuation byte (80 to BF), C0 or C1 (which could only begin overlong forms), or a lead
    // above F4.
    return -1;
  }
  if (static_cast<size_t>(extra) >= n - pos) return -1;  // cut short
  for (int i = 1; i <= extra; ++i) {
    const unsigned char t = static_cast<unsigned char>(text[pos + i]);
    if ((t & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (t & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are malformed.
  static const long kMin[4] = {0, 0x80, 0x800, 0x10000};
  // E0 80 80 decodes to 0, below the 0x800 that three bytes must reach, so it is refused. pos
  // moves only after this test.
  if (cp < kMin[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return -1;
  pos += extra + 1;
  return cp;
}

std::string ToUtf8(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const long cp = ToUnicode(static_cast<unsigned char>(ch));
    AppendUtf8(out, cp < 0 ? 0xFFFD : cp);
  }
  return out;
}

}  // namespace cp1252
