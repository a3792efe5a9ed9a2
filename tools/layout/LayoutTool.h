// The operations of sep-layout, apart from its command line, so that tests can call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Classes.h"
#include "SysUtils.h"

namespace layouttool {

// What compile does beside translating the text.
struct TCompileOptions {
  // Fills the place the text marks for it: the component with DataSize = 0 and TheData = {}. Null for a
  // text that holds its package whole (as a full decompile prints it).
  TStream* Package = nullptr;
  // Replaces the root's Caption (Windows-1252); null leaves the layout's own.
  const std::string* Caption = nullptr;
};

// A package or caption that compile cannot use.
class ECompileError : public Exception {
 public:
  using Exception::Exception;
};

// Compiles the text form. DataSize and TheData come from the payload component itself, so the record
// has exactly the form that it reads back. Raises layouttext::ETextError for the text, ECompileError
// for the options and the class library's errors for the rest.
void Compile(const std::string& text, const TCompileOptions& options, TStream& out);

// The layout stream in a file: the RCDATA resource of an .exe, or the file itself when it is a stream.
bool LocateLayout(const uint8_t* data, size_t size, const uint8_t*& layout, size_t& layoutSize,
                  std::string& error);

// "package: N bytes, SHA-256 X".
std::string PackageSummary(const uint8_t* data, size_t size);

// Checks that the layout carries exactly `package`: one component with TheData, DataSize equal to the
// record's count, the count equal to the package's size, the bytes equal. Returns "" when it does,
// otherwise what is wrong.
std::string VerifyPackage(const uint8_t* layout, size_t layoutSize, const uint8_t* package,
                          size_t packageSize);

// The package's SHA-256 as the program's digest resource holds it: the 32 bytes of the digest.
std::string PackageDigest(const uint8_t* data, size_t size);

// Checks that the image carries the digest resource and the chunk digests, and that they are those of
// `package`. Returns ""
// when it does, otherwise what is wrong.
std::string VerifyDigest(const uint8_t* image, size_t imageSize, const uint8_t* package, size_t packageSize);

// The table of the package's chunk digests, as the build stores it beside the digest.
std::string ChunkDigests(const uint8_t* package, size_t packageSize);

// Where the package's bytes lie inside a layout stream (its one TheData record); false with `error` set
// when the layout carries no single package.
bool LocatePackage(const uint8_t* layout, size_t layoutSize, size_t& offset, size_t& size,
                   std::string& error);

}  // namespace layouttool
