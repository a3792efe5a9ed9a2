// SHA-256 for printing and comparing the embedded package; the digest itself is OpenSSL's.
#pragma once

#include <cstddef>
#include <string>

class TSha256 {
 public:
  // The digest of `size` bytes as 64 lower-case hex digits.
  static std::string Hex(const void* data, size_t size);
};
