// Placement rule of the main window. Portable: no Windows headers.
#pragma once

#include <cstdint>

// The left position that centres a control of `width` in a client area of `clientWidth`. C++ division
// truncates toward zero, so the spare pixel of an odd difference lies to the right, and a control wider
// than the client area by 1 gets 0, by 3 gets -1 (not the floor, -1 and -2).
inline int32_t CentredLeft(int32_t clientWidth, int32_t width) {
  return (clientWidth - width) / 2;
}
