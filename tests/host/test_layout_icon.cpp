// The program icon as committed: twelve pictures of the sizes and depths that Windows picks from, each a
// well-formed bitmap with its mask, and a picture rather than an empty square.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

uint32_t U16(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8;
}
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

TEST(Icon, TwelvePicturesOfEverySizeAndDepth) {
  std::ifstream in(SEP_ICON, std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<uint8_t> ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(U16(ico, 0), 0u);
  EXPECT_EQ(U16(ico, 2), 1u);  // an icon, not a cursor
  ASSERT_EQ(U16(ico, 4), 12u);

  std::set<std::pair<int, int>> seen;
  for (size_t i = 0; i < 12; ++i) {
    const size_t e = 6 + 16 * i;
    const int size = ico.at(e), bits = static_cast<int>(U16(ico, e + 6));
    SCOPED_TRACE("picture " + std::to_string(size) + " px, " + std::to_string(bits) + " bits");
    EXPECT_EQ(ico.at(e + 1), size);
    EXPECT_EQ(U16(ico, e + 4), 1u);  // planes
    seen.insert({size, bits});
    const uint32_t length = U32(ico, e + 8), offset = U32(ico, e + 12);
    ASSERT_LE(uint64_t{offset} + length, ico.size());

    // The bitmap: header with the doubled height, palette, colour rows, mask rows.
    EXPECT_EQ(U32(ico, offset), 40u);
    EXPECT_EQ(U32(ico, offset + 4), static_cast<uint32_t>(size));
    EXPECT_EQ(U32(ico, offset + 8), static_cast<uint32_t>(2 * size));
    EXPECT_EQ(U16(ico, offset + 14), static_cast<uint32_t>(bits));
    EXPECT_EQ(U32(ico, offset + 16), 0u);  // uncompressed
    const size_t palette = bits == 8 ? 256 * 4 : 0;
    const size_t xorRow = (static_cast<size_t>(size) * bits / 8 + 3) / 4 * 4;
    const size_t andRow = (static_cast<size_t>(size) / 8 + 3) / 4 * 4;
    ASSERT_EQ(length, 40 + palette + (xorRow + andRow) * size);

    // Transparent corners, an opaque middle, and more than a couple of colours.
    const size_t mask = offset + 40 + palette + xorRow * size;
    auto transparent = [&](int x, int y) {  // rows are stored bottom-up
      return (ico.at(mask + static_cast<size_t>(size - 1 - y) * andRow + x / 8) & (0x80 >> (x % 8))) != 0;
    };
    EXPECT_TRUE(transparent(0, 0));
    EXPECT_TRUE(transparent(size - 1, size - 1));
    EXPECT_FALSE(transparent(size / 2, size / 2));
    EXPECT_FALSE(transparent(size / 2, size * 3 / 4));
    std::set<uint32_t> colours;
    const size_t pixels = offset + 40 + palette;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        if (transparent(x, y)) continue;
        const size_t at = pixels + static_cast<size_t>(y) * xorRow + static_cast<size_t>(x) * bits / 8;
        colours.insert(bits == 8 ? U32(ico, offset + 40 + 4 * ico.at(at)) & 0xFFFFFF
                                 : U16(ico, at) | static_cast<uint32_t>(ico.at(at + 2)) << 16);
      }
    EXPECT_GT(colours.size(), 8u);
  }
  std::set<std::pair<int, int>> wanted;
  for (int size : {48, 32, 24, 16})
    for (int bits : {32, 24, 8}) wanted.insert({size, bits});
  EXPECT_EQ(seen, wanted);
}

}  // namespace
