// Windows-1252 <-> UTF-8 for the layout's text form.
#pragma once

#include <cstddef>
#include <string>

namespace cp1252 {

// The Unicode code point of a 1252 byte; -1 for the five bytes that 1252 leaves undefined.
long ToUnicode(unsigned char byte);

// The 1252 byte for a code point; -1 when 1252 cannot hold it.
int FromUnicode(long codePoint);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, long codePoint);

// Decodes one UTF-8 sequence at `pos` and advances past it; -1 (pos unchanged) for a malformed one.
long DecodeUtf8(const std::string& text, size_t& pos);

// A whole 1252 text as UTF-8; undefined bytes become U+FFFD (for messages, not for the text form).
std::string ToUtf8(const std::string& text);

}  // namespace cp1252
