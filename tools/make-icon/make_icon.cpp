// Draws the program icon, a package box with a green arrow going into it, and writes it as an .ico with
// eight pictures: 48, 32, 24 and 16 pixels, each at 32 bits (alpha) and 8 bits (palette). The 32-bit
// pictures are stored as PNG, which Windows reads in icons since Vista (the oldest the program's
// manifest names) and which needs no mask; the 8-bit ones are bitmaps with an AND mask, as every version
// reads them, for displays of 256 colours or fewer. No 24-bit pictures: Windows takes one only on a
// 24-bit display, and none has run at that depth since the desktop's compositor asks for 32 bits; they
// would have been 13 KB of the program. Every run gives the same bytes (with the same zlib).
//   make-icon OUT.ico
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

struct TColor {
  double r, g, b;  // 0..1
};

struct TPoint {
  double x, y;
};

// Signed distance (negative inside) to a polygon, in the units of its points.
double PolygonDistance(const std::vector<TPoint>& poly, double x, double y) {
  double best = 1e9;
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const TPoint a = poly[j], b = poly[i];
    if ((b.y > y) != (a.y > y) && x < (a.x - b.x) * (y - b.y) / (a.y - b.y) + b.x) inside = !inside;
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - x, ey = a.y + t * dy - y;
    best = std::min(best, std::sqrt(ex * ex + ey * ey));
  }
  return inside ? -best : best;
}

// Signed distance to a rounded rectangle.
double RoundRectDistance(double x0, double y0, double x1, double y1, double radius, double x, double y) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
  const double qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

TColor Mix(TColor a, TColor b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

TColor Hex(unsigned v) {
  return {(v >> 16 & 255) / 255.0, (v >> 8 & 255) / 255.0, (v & 255) / 255.0};
}

// The colour of the picture at a point of the 48-unit design square, or false where it is transparent.
// `outline` is the width of the dark edges in design units.
bool Sample(double x, double y, double outline, TColor& out) {
  // The arrow, drawn over the box: shaft and head as one outline.
  static const std::vector<TPoint> arrow = {{19, 3},  {29, 3},  {29, 17}, {37, 17},
                                            {24, 31}, {11, 17}, {19, 17}};
  const double da = PolygonDistance(arrow, x, y);
  if (da <= 0) {
    out = da > -outline ? Hex(0x1E6B2D) : Mix(Hex(0x7ADB6E), Hex(0x2E9E44), (y - 3) / 28);
    return true;
  }
  // The box: a body with a lid band, both outlined.
  const double db = RoundRectDistance(5, 21, 43, 45, 3, x, y);
  if (db <= 0) {
    const bool lidLine = std::fabs(y - 29) < outline / 2 + 0.01;
    const bool slit = std::fabs(x - 24) < 3.5 && y < 29;
    if (db > -outline || lidLine) {
      out = Hex(0x5A3A12);
    } else if (slit) {
      out = Hex(0x3B2609);
    } else if (y < 29) {
      out = Mix(Hex(0xF2C879), Hex(0xE0A94A), (y - 21) / 8);
    } else {
      out = Mix(Hex(0xE7B25C), Hex(0xB87A2A), (y - 29) / 16);
    }
    return true;
  }
  return false;
}

struct TPixel {
  uint8_t r, g, b, a;
};

// Renders at `size` pixels with 8 x 8 samples per pixel: the colour is the average of the covered
// samples, the alpha their share.
std::vector<TPixel> Render(int size) {
  const int kSub = 8;
  const double scale = 48.0 / size;
  const double outline = std::max(1.0, size / 32.0) * scale;
  std::vector<TPixel> pixels(static_cast<size_t>(size) * size);
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0;
      int covered = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          TColor c;
          if (!Sample((px + (sx + 0.5) / kSub) * scale, (py + (sy + 0.5) / kSub) * scale, outline, c))
            continue;
          r += c.r;
          g += c.g;
          b += c.b;
          ++covered;
        }
      TPixel& p = pixels[static_cast<size_t>(py) * size + px];
      if (covered == 0) {
        p = {0, 0, 0, 0};
        continue;
      }
      auto channel = [covered](double v) { return static_cast<uint8_t>(std::lround(v / covered * 255)); };
      p = {channel(r), channel(g), channel(b), static_cast<uint8_t>(covered * 255 / (kSub * kSub))};
    }
  return pixels;
}

// Pixels at least half covered count as opaque in the pictures without alpha.
bool Opaque(const TPixel& p) {
  return p.a >= 128;
}

// A palette of at most 255 colours for the opaque pixels (entry 0 stays black for the transparent ones),
// by median cut: the box with the widest channel is split at its median until there are enough.
std::vector<TPixel> Palette(const std::vector<TPixel>& pixels) {
  std::vector<TPixel> colours;
  for (const TPixel& p : pixels)
    if (Opaque(p)) colours.push_back({p.r, p.g, p.b, 255});
  std::sort(colours.begin(), colours.end(), [](const TPixel& a, const TPixel& b) {
    return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
  });
  colours.erase(
      std::unique(colours.begin(), colours.end(),
                  [](const TPixel& a, const TPixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }),
      colours.end());
  std::vector<std::vector<TPixel>> boxes;
  if (!colours.empty()) boxes.push_back(colours);
  auto channel = [](const TPixel& p, int c) { return c == 0 ? p.r : c == 1 ? p.g : p.b; };
  while (boxes.size() < 255) {
    int bestBox = -1, bestChannel = 0, bestRange = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].size() < 2) continue;
      for (int c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (const TPixel& p : boxes[i]) {
          lo = std::min<int>(lo, channel(p, c));
          hi = std::max<int>(hi, channel(p, c));
        }
        if (hi - lo > bestRange) {
          bestRange = hi - lo;
          bestBox = static_cast<int>(i);
          bestChannel = c;
        }
      }
    }
    if (bestBox < 0) break;
    std::vector<TPixel>& box = boxes[static_cast<size_t>(bestBox)];
    std::stable_sort(box.begin(), box.end(), [&](const TPixel& a, const TPixel& b) {
      return channel(a, bestChannel) < channel(b, bestChannel);
    });
    std::vector<TPixel> upper(box.begin() + static_cast<long>(box.size() / 2), box.end());
    box.resize(box.size() / 2);
    boxes.push_back(std::move(upper));
  }
  std::vector<TPixel> palette = {{0, 0, 0, 0}};
  for (const std::vector<TPixel>& box : boxes) {
    unsigned r = 0, g = 0, b = 0;
    for (const TPixel& p : box) {
      r += p.r;
      g += p.g;
      b += p.b;
    }
    const unsigned n = static_cast<unsigned>(box.size());
    palette.push_back({static_cast<uint8_t>((r + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
                       static_cast<uint8_t>((b + n / 2) / n), 255});
  }
  return palette;
}

uint8_t Nearest(const std::vector<TPixel>& palette, const TPixel& p) {
  int best = 1, bestDistance = 1 << 30;
  for (size_t i = 1; i < palette.size(); ++i) {
    const int dr = palette[i].r - p.r, dg = palette[i].g - p.g, db = palette[i].b - p.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return static_cast<uint8_t>(best);
}

void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBig32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBig32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The 32-bit picture as PNG (8-bit RGBA, top-down): of the five row filters, applied to every row, the
// one that compresses best.
std::vector<uint8_t> PngPicture(int size) {
  const std::vector<TPixel> pixels = Render(size);
  const size_t row = static_cast<size_t>(size) * 4;
  std::vector<uint8_t> raw;
  for (const TPixel& p : pixels) raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
  std::vector<uint8_t> best;
  for (int filter = 0; filter < 5; ++filter) {
    std::vector<uint8_t> filtered;
    for (size_t y = 0; y < static_cast<size_t>(size); ++y) {
      filtered.push_back(static_cast<uint8_t>(filter));
      for (size_t x = 0; x < row; ++x) {
        const int cur = raw[y * row + x];
        const int left = x >= 4 ? raw[y * row + x - 4] : 0;
        const int up = y > 0 ? raw[(y - 1) * row + x] : 0;
        const int upLeft = x >= 4 && y > 0 ? raw[(y - 1) * row + x - 4] : 0;
        const int predicted = filter == 0   ? 0
                              : filter == 1 ? left
                              : filter == 2 ? up
                              : filter == 3 ? (left + up) / 2
                                            : Paeth(left, up, upLeft);
        filtered.push_back(static_cast<uint8_t>(cur - predicted));
      }
    }
    uLongf length = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<uint8_t> packed(length);
    if (compress2(packed.data(), &length, filtered.data(), static_cast<uLong>(filtered.size()), 9) != Z_OK) {
      std::fprintf(stderr, "make-icon: zlib failed\n");
      std::exit(1);
    }
    packed.resize(length);
    if (best.empty() || packed.size() < best.size()) best = std::move(packed);
  }
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBig32(header, static_cast<uint32_t>(size));
  PutBig32(header, static_cast<uint32_t>(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits per channel, RGBA, deflate, no interlace
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", best);
  PutChunk(out, "IEND", {});
  return out;
}

// One picture as the icon format stores it: the bitmap header with doubled height, the palette, the
// colour rows and the mask rows, both bottom-up and padded to 4 bytes.
std::vector<uint8_t> Picture(int size, int bits) {
  const std::vector<TPixel> pixels = Render(size);
  const std::vector<TPixel> palette = bits == 8 ? Palette(pixels) : std::vector<TPixel>();
  const size_t xorRow = (static_cast<size_t>(size) * bits / 8 + 3) / 4 * 4;
  const size_t andRow = (static_cast<size_t>(size) / 8 + 3) / 4 * 4;
  std::vector<uint8_t> out;
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(size));
  Put32(out, static_cast<uint32_t>(size * 2));
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(bits));
  Put32(out, 0);  // no compression
  Put32(out, static_cast<uint32_t>((xorRow + andRow) * size));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, bits == 8 ? 256 : 0);
  Put32(out, 0);
  if (bits == 8)
    for (int i = 0; i < 256; ++i) {
      const TPixel p =
          i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : TPixel{0, 0, 0, 0};
      out.push_back(p.b);
      out.push_back(p.g);
      out.push_back(p.r);
      out.push_back(0);
    }
  for (int y = size - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int x = 0; x < size; ++x) {
      const TPixel& p = pixels[static_cast<size_t>(y) * size + x];
      if (bits == 32) {
        out.push_back(p.b);
        out.push_back(p.g);
        out.push_back(p.r);
        out.push_back(p.a);
      } else if (bits == 24) {
        const bool on = Opaque(p);
        out.push_back(on ? p.b : 0);
        out.push_back(on ? p.g : 0);
        out.push_back(on ? p.r : 0);
      } else {
        out.push_back(Opaque(p) ? Nearest(palette, p) : 0);
      }
    }
    out.resize(start + xorRow, 0);
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(andRow, 0);
    for (int x = 0; x < size; ++x) {
      const TPixel& p = pixels[static_cast<size_t>(y) * size + x];
      const bool transparent = bits == 32 ? p.a == 0 : !Opaque(p);
      if (transparent) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-icon OUT.ico\n");
    return 2;
  }
  const int sizes[] = {48, 32, 24, 16};
  const int depths[] = {32, 8};
  constexpr unsigned kPictures = 4 * 2;
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);  // icon
  Put16(out, kPictures);
  for (int size : sizes)
    for (int bits : depths) pictures.push_back(bits == 32 ? PngPicture(size) : Picture(size, bits));
  uint32_t offset = 6 + 16 * kPictures;
  size_t i = 0;
  for (int size : sizes)
    for (int bits : depths) {
      out.push_back(static_cast<uint8_t>(size));
      out.push_back(static_cast<uint8_t>(size));
      out.push_back(0);  // colour count: 0 for 256 colours and more
      out.push_back(0);
      Put16(out, 1);
      Put16(out, static_cast<unsigned>(bits));
      Put32(out, static_cast<uint32_t>(pictures[i].size()));
      Put32(out, offset);
      offset += static_cast<uint32_t>(pictures[i].size());
      ++i;
    }
  for (const std::vector<uint8_t>& p : pictures) out.insert(out.end(), p.begin(), p.end());

  FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "make-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
