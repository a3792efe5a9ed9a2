// SHA-256 (FIPS 180-4), for printing and comparing the embedded package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TSha256 {
 public:
  TSha256();
  void Update(const void* data, size_t size);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string HexDigest();

  static std::string Hex(const void* data, size_t size);

 private:
  void Block(const uint8_t* p);

  uint32_t h_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t total_ = 0;
};
