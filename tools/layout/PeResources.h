// Finds a resource in a Windows executable image by walking its resource directory. Portable, and
// bounds-checked throughout: a damaged image yields an error, never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// Moves the raw data of the section that holds the resource directory, and of every section after it
// in the file, to the next multiple of `alignment` (a power of two, at least the file alignment),
// padding with zeros and fixing the section table: a loader that maps sections at page-aligned file
// offsets then maps the resources from the file instead of reading them into memory. `padding` gets
// the bytes added (0 when already aligned). False with `error` set for an image that is damaged,
// signed (the signature covers the old offsets) or has a symbol table or debug data at file offsets.
bool AlignResourceSection(std::vector<uint8_t>& image, uint32_t alignment, uint32_t& padding,
                          std::string& error);

// The same for a resource of numeric id `id` (the version resource is type 16, id 1).
bool FindResource(const uint8_t* image, size_t size, uint16_t type, uint16_t id, TResourceData& out,
                  std::string& error);

// The string values of a version resource (VS_VERSIONINFO): every String of every StringTable, by
// key, in UTF-8, with the fixed part's file version as "a.b.c.d" in `fileVersion`. Returns false with
// `error` set when the block is damaged.
bool ReadVersionStrings(const uint8_t* block, size_t size, std::map<std::string, std::string>& strings,
                        std::string& fileVersion, std::string& error);

// Where the image's certificate table (its Authenticode signature) lies: the security directory, a
// file offset and size. Returns false with `error` set for an image that is no PE image; `size` is 0
// for an unsigned one.
bool CertificateTable(const uint8_t* image, size_t size, uint32_t& offset, uint32_t& tableSize,
                      std::string& error);

}  // namespace pe
