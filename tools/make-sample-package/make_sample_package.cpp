// Writes the sample update package that the build embeds unless told otherwise: 552,052 bytes, a short
// readable header and then a fixed pseudo-random stream, so that every run gives the same bytes.
//   make-sample-package OUT
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const size_t kSize = 552052;
const uint64_t kSeed = 0x5E1F0E97AC7ED3ULL;

const char kHeader[] =
    "QBZ sample package. Stands in for the update of Quandelbrook 3 from 3.0.0.3 to 3.0.0.4 in builds\r\n"
    "and tests of SelfExtractingPatch; it updates nothing. The rest is a fixed pseudo-random stream.\r\n";

// splitmix64: small, well mixed, and the same on every compiler.
uint64_t Next(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample-package OUT\n");
    return 2;
  }
  std::vector<uint8_t> bytes(kHeader, kHeader + sizeof kHeader - 1);
  uint64_t state = kSeed;
  while (bytes.size() < kSize) {
    const uint64_t r = Next(state);
    for (int i = 0; i < 8 && bytes.size() < kSize; ++i) bytes.push_back(static_cast<uint8_t>(r >> (8 * i)));
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "make-sample-package: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
