// Placement rules of the form layer: scaling a designed layout to the screen's resolution and keeping
// anchored edges at their designed distances. Portable: no Windows headers.
#pragma once

#include <cstdint>

// Which edges of a control keep their distance to the same edge of the parent's client area.
enum TAnchorKind : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;
inline constexpr TAnchors kDefaultAnchors = akLeft | akTop;

struct TBounds {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TBounds& o) const {
    return Left == o.Left && Top == o.Top && Width == o.Width && Height == o.Height;
  }
};

struct TExtent {
  int32_t Width = 0;
  int32_t Height = 0;
};

// value * dpi / designDpi, rounded to the nearest integer with halves away from zero (as MulDiv rounds),
// computed in 64 bits. A design resolution of 0 or less leaves the value as it is.
inline int32_t ScaleToDpi(int32_t value, int32_t dpi, int32_t designDpi) {
  if (designDpi <= 0 || dpi == designDpi) return value;
  const int64_t num = static_cast<int64_t>(value) * dpi;
  const int64_t half = designDpi / 2;
  const int64_t q = num >= 0 ? (num + half) / designDpi : -((-num + half) / designDpi);
  return static_cast<int32_t>(q);
}

namespace control_layout_detail {
// One axis: a control's start and size for a parent of `size`, from its place in a parent of `refSize`.
inline void AnchorAxis(int32_t refStart, int32_t refLength, int32_t refSize, int32_t size, bool nearEdge,
                       bool farEdge, int32_t& start, int32_t& length) {
  const int32_t farDistance = refSize - (refStart + refLength);
  start = refStart;
  length = refLength;
  if (farEdge && nearEdge) {
    length = size - farDistance - refStart;
    if (length < 0) length = 0;
  } else if (farEdge) {
    start = size - farDistance - refLength;
  }
}
}  // namespace control_layout_detail

// Where a control placed at `reference` in a parent client area of `referenceClient` stands in a client
// area of `client`: anchored on both sides of an axis the control stretches, on the far side only it
// moves, otherwise it stays where it is.
inline TBounds AnchoredBounds(const TBounds& reference, const TExtent& referenceClient, const TExtent& client,
                              TAnchors anchors) {
  TBounds b;
  control_layout_detail::AnchorAxis(reference.Left, reference.Width, referenceClient.Width, client.Width,
                                    (anchors & akLeft) != 0, (anchors & akRight) != 0, b.Left, b.Width);
  control_layout_detail::AnchorAxis(reference.Top, reference.Height, referenceClient.Height, client.Height,
                                    (anchors & akTop) != 0, (anchors & akBottom) != 0, b.Top, b.Height);
  return b;
}
