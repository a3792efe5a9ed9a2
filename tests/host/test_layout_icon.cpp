// The program icon as committed: eight pictures of the sizes and depths that Windows picks from, each a
// well-formed PNG (32 bits) or bitmap with its mask (8 bits), and a picture rather than an empty square.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Little-endian, as both the icon directory and the bitmap header store their numbers. at() throws
// on an offset past the end, so a short file fails the test instead of being read out of bounds.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8;
}
// Low half first: the bytes 28 00 00 00 give 40.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

// PNG numbers are big-endian. The first byte is widened before the shift, since a promoted int
// shifted by 24 would run into the sign bit from 0x80 on.
uint32_t Big32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) << 24 | b.at(at + 1) << 16 | b.at(at + 2) << 8 | b.at(at + 3);
}

TEST(Icon, EightPicturesOfEverySizeAndDepth) {
  std::ifstream in(SEP_ICON, std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<uint8_t> ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(U16(ico, 0), 0u);
  EXPECT_EQ(U16(ico, 2), 1u);  // an icon, not a cursor
  ASSERT_EQ(U16(ico, 4), 8u);

  // A set drops duplicates, so a size and depth stored twice leaves fewer than eight entries and
  // fails the comparison at the end.
  std::set<std::pair<int, int>> seen;
  for (size_t i = 0; i < 8; ++i) {
    // A header of 6 bytes, then 16 bytes for each entry: entry 2 starts at 38.
    const size_t e = 6 + 16 * i;
    const int size = ico.at(e), bits = static_cast<int>(U16(ico, e + 6));
    SCOPED_TRACE("picture " + std::to_string(size) + " px, " + std::to_string(bits) + " bits");
    EXPECT_EQ(ico.at(e + 1), size);
    EXPECT_EQ(U16(ico, e + 4), 1u);  // planes
    seen.insert({size, bits});
    const uint32_t length = U32(ico, e + 8), offset = U32(ico, e + 12);
    // Added in 64 bits, because a huge offset plus a length could wrap in 32 bits and pass.
    // Everything below relies on this range lying inside the file.
    ASSERT_LE(uint64_t{offset} + length, ico.size());

    // Where each pixel is transparent, and its colour (0xRRGGBB) where it is not.
    std::function<bool(int, int)> transparent;
    std::function<uint32_t(int, int)> colour;
    std::vector<uint8_t> rgba;  // the PNG's pixels, top-down
    if (bits == 32) {
      // PNG: the signature, the header first, the pixels in the IDAT chunks, and a valid CRC on each.
      static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      ASSERT_GE(length, 8u);
      ASSERT_TRUE(std::equal(kSignature, kSignature + 8, ico.begin() + offset));
      std::vector<uint8_t> packed;
      std::string types;
      size_t at = offset + 8;
      while (at < offset + length) {
        // A chunk takes at least 12 bytes: length, type and CRC. Only then is n read, and the next
        // check includes it before type, data and CRC are touched.
        ASSERT_LE(at + 12, offset + length);
        const uint32_t n = Big32(ico, at);
        ASSERT_LE(at + 12 + n, offset + length);
        const std::string type(ico.begin() + static_cast<long>(at) + 4,
                               ico.begin() + static_cast<long>(at) + 8);
        // The CRC covers the type and the data but not the length field, hence n + 4 bytes from at
        // + 4.
        EXPECT_EQ(Big32(ico, at + 8 + n), crc32(0, ico.data() + at + 4, n + 4)) << type;
        if (type == "IHDR") {
          ASSERT_EQ(n, 13u);
          EXPECT_EQ(Big32(ico, at + 8), static_cast<uint32_t>(size));
          EXPECT_EQ(Big32(ico, at + 12), static_cast<uint32_t>(size));
          EXPECT_EQ(ico.at(at + 16), 8);  // bits per channel
          EXPECT_EQ(ico.at(at + 17), 6);  // RGBA
          EXPECT_EQ(ico.at(at + 20), 0);  // not interlaced
        }
        // The IDAT chunks are pieces of a single zlib stream, so they are joined before unpacking.
        if (type == "IDAT")
          packed.insert(packed.end(), ico.begin() + static_cast<long>(at) + 8,
                        ico.begin() + static_cast<long>(at + 8 + n));
        // The space after each name makes every entry five characters long, which the checks of
        // the first and last chunk cut out.
        types += type + " ";
        at += 12 + n;
      }
      EXPECT_EQ(at, offset + length);
      EXPECT_EQ(types.substr(0, 5), "IHDR ");
      EXPECT_EQ(types.substr(types.size() - 5), "IEND ");
      const size_t row = static_cast<size_t>(size) * 4;
      // Each row has a filter byte in front: 16 px gives 16 rows of 65 bytes, 1040 in all.
      std::vector<uint8_t> filtered((row + 1) * size);
      // Goes in as the room available and comes back as the bytes produced, so too much data fails
      // the call and too little fails the check after it.
      uLongf unpacked = static_cast<uLongf>(filtered.size());
      ASSERT_EQ(uncompress(filtered.data(), &unpacked, packed.data(), static_cast<uLong>(packed.size())),
                Z_OK);
      ASSERT_EQ(unpacked, filtered.size());
      rgba.assign(row * size, 0);
      for (size_t y = 0; y < static_cast<size_t>(size); ++y) {
        const uint8_t filter = filtered[y * (row + 1)];
        // The chain below takes any value above 3 as filter 4, so others must stop here.
        ASSERT_LE(filter, 4);
        for (size_t x = 0; x < row; ++x) {
          // Left, above and above-left bytes of the same channel, already restored, or 0 outside
          // the picture. This is why rows and bytes are worked through in order.
          const int a = x >= 4 ? rgba[y * row + x - 4] : 0, b = y > 0 ? rgba[(y - 1) * row + x] : 0;
          const int c = x >= 4 && y > 0 ? rgba[(y - 1) * row + x - 4] : 0;
          // Filter 4 picks the neighbour nearest to p, ties going to a, then b. With a = 10, b =
          // 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is taken.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          const int predicted = filter == 0            ? 0
                                : filter == 1          ? a
                                : filter == 2          ? b
                                : filter == 3          ? (a + b) / 2
                                : pa <= pb && pa <= pc ? a
                                : pb <= pc             ? b
                                                       : c;
          // The sum is kept modulo 256: 250 + 10 gives 4.
          rgba[y * row + x] = static_cast<uint8_t>(filtered[y * (row + 1) + 1 + x] + predicted);
        }
      }
      transparent = [&rgba, size](int x, int y) {
        return rgba.at((static_cast<size_t>(y) * size + x) * 4 + 3) == 0;
      };
      colour = [&rgba, size](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * size + x) * 4;
        return static_cast<uint32_t>(rgba.at(at)) << 16 | rgba.at(at + 1) << 8 | rgba.at(at + 2);
      };
    } else {
      // The bitmap: header with the doubled height, palette, colour rows, mask rows.
      EXPECT_EQ(U32(ico, offset), 40u);
      EXPECT_EQ(U32(ico, offset + 4), static_cast<uint32_t>(size));
      EXPECT_EQ(U32(ico, offset + 8), static_cast<uint32_t>(2 * size));
      EXPECT_EQ(U16(ico, offset + 14), static_cast<uint32_t>(bits));
      EXPECT_EQ(U32(ico, offset + 16), 0u);  // uncompressed
      const size_t palette = bits == 8 ? 256 * 4 : 0;
      // Rows are padded to whole groups of four bytes: at 24 px a mask row needs 3 bytes and takes
      // 4.
      const size_t xorRow = (static_cast<size_t>(size) * bits / 8 + 3) / 4 * 4;
      const size_t andRow = (static_cast<size_t>(size) / 8 + 3) / 4 * 4;
      // For 16 px at 8 bits: 40 + 1024 + (16 + 4) * 16 = 1384.
      ASSERT_EQ(length, 40 + palette + (xorRow + andRow) * size);
      const size_t mask = offset + 40 + palette + xorRow * size;
      transparent = [&ico, mask, andRow, size](int x, int y) {  // rows are stored bottom-up
        // The leftmost pixel is the highest bit: x = 9 is bit 0x40 of the row's second byte.
        return (ico.at(mask + static_cast<size_t>(size - 1 - y) * andRow + x / 8) & (0x80 >> (x % 8))) != 0;
      };
      const size_t pixels = offset + 40 + palette;
      colour = [&ico, offset, pixels, xorRow, size, bits](int x, int y) {
        const size_t at =
            pixels + static_cast<size_t>(size - 1 - y) * xorRow + static_cast<size_t>(x) * bits / 8;
        // Colours are stored blue, green, red, so a little-endian read gives 0xRRGGBB directly.
        // The mask drops the palette entry's fourth byte.
        return bits == 8 ? U32(ico, offset + 40 + 4 * ico.at(at)) & 0xFFFFFF
                         : U16(ico, at) | static_cast<uint32_t>(ico.at(at + 2)) << 16;
      };
    }

    // Transparent corners, an opaque middle, and more than a couple of colours.
    EXPECT_TRUE(transparent(0, 0));
    EXPECT_TRUE(transparent(size - 1, size - 1));
    EXPECT_FALSE(transparent(size / 2, size / 2));
    EXPECT_FALSE(transparent(size / 2, size * 3 / 4));
    std::set<uint32_t> colours;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (!transparent(x, y)) colours.insert(colour(x, y));
    EXPECT_GT(colours.size(), 8u);
  }
  std::set<std::pair<int, int>> wanted;
  for (int size : {48, 32, 24, 16})
    for (int bits : {32, 8}) wanted.insert({size, bits});
  EXPECT_EQ(seen, wanted);
}

}  // namespace
