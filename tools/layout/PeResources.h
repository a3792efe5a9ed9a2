// Finds a resource in a Windows executable image by walking its resource directory. Portable, and
// bounds-checked throughout: a damaged image yields an error, never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pe {

struct TResourceData {
  const uint8_t* Data = nullptr;  // a view into the image
  size_t Size = 0;
};

// The first language's data of the resource of numeric type `type` (10 is RCDATA) and of name `name`
// (compared without regard to ASCII case, as Windows does). Returns false with `error` set when the
// image is no PE image, is damaged, or holds no such resource.
bool FindResource(const uint8_t* image, size_t size, uint16_t type, const std::string& name,
                  TResourceData& out, std::string& error);

}  // namespace pe
