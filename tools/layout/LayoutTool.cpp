#include "LayoutTool.h"

#include <cstring>
#include <vector>

#include "Cp1252.h"
#include "PackageChunks.h"
#include "PeResources.h"
#include "ProgramTexts.h"
#include "Sha256.h"
#include "TextForm.h"
#include "uBinaryData.h"

namespace layouttool {

namespace {

const uint16_t kRtRcData = 10;

// The payload's size is a signed 32-bit DataSize and count.
const int64_t kMaxPackageSize = INT32_MAX;

// Points into the parsed tree and owns nothing: the tree must outlive it, and adding or removing
// properties in between could leave the pointers dangling.
struct TPackagePlace {
  layouttext::TTextProperty* DataSize = nullptr;
  layouttext::TTextProperty* TheData = nullptr;
};

// The places marked for the package: TheData = {} (no record can be empty: it starts with its count),
// beside DataSize = 0.
void FindPlaces(layouttext::TTextComponent& c, std::vector<TPackagePlace>& places) {
  for (layouttext::TTextProperty& p : c.Properties) {
    if (p.Name != "TheData" || p.Value.Kind != TValueKind::Binary || p.Value.DataLength != 0) continue;
    TPackagePlace place;
    place.TheData = &p;
    // Searches the whole list, so DataSize may stand before or after TheData; if it is repeated,
    // the last one counts.
    for (layouttext::TTextProperty& q : c.Properties)
      if (q.Name == "DataSize") place.DataSize = &q;
    if (place.DataSize == nullptr || !place.DataSize->Value.IsInteger() || place.DataSize->Value.Int != 0)
      throw layouttext::ETextError("line " + std::to_string(p.Line) +
                                   ": TheData = {} marks the package's place only beside DataSize = 0");
    places.push_back(place);
  }
  for (layouttext::TTextComponent& child : c.Children) FindPlaces(child, places);
}

// Lists a component once even if it repeats TheData, hence the break; parents come before their
// children. The pointers stay valid only while the tree is unchanged.
void CollectTheData(const layouttext::TTextComponent& c,
                    std::vector<const layouttext::TTextComponent*>& out) {
  for (const layouttext::TTextProperty& p : c.Properties)
    if (p.Name == "TheData") {
      out.push_back(&c);
      break;
    }
  for (const layouttext::TTextComponent& child : c.Children) CollectTheData(child, out);
}

}  // namespace

// The checks on the places, the caption and the package size all come before WriteBinary, so a
// text or option refused here leaves `out` untouched. A package and a marked place must come
// together: either one without the other is an error.
void Compile(const std::string& text, const TCompileOptions& options, TStream& out) {
  layouttext::TParsedLayout parsed = layouttext::ParseText(text);
  std::vector<TPackagePlace> places;
  FindPlaces(parsed.Root, places);
  if (places.size() > 1)
    throw layouttext::ETextError("line " + std::to_string(places[1].TheData->Line) +
                                 ": a second place for the package; one component carries it");
  if (options.Package == nullptr && !places.empty())
    throw layouttext::ETextError("line " + std::to_string(places[0].TheData->Line) +
                                 ": the text marks the package's place, but no package was given");
  // Without a place the package would be dropped without a word.
  if (options.Package != nullptr && places.empty())
    throw layouttext::ETextError(
        "the text marks no place for the package: a component with DataSize = 0 and TheData = {}");

  if (options.Caption != nullptr) {
    layouttext::TTextProperty* caption = nullptr;
    for (layouttext::TTextProperty& p : parsed.Root.Properties)
      if (p.Name == "Caption") caption = &p;
    if (caption == nullptr) throw ECompileError("the root component has no Caption to replace");
    // Starts from a fresh value so that nothing of the old kind or its data remains beside the new
    // string.
    caption->Value = TLayoutValue();
    caption->Value.Kind = TValueKind::String;
    caption->Value.Str = *options.Caption;
  }

  // Declared outside the block because TheData's value will point into this stream's memory, which
  // must live until WriteBinary has run.
  TMemoryStream record;
  if (options.Package != nullptr) {
    // Tested before loading, as DataSize is written as an Int32 below: 2147483647 bytes still
    // pass, one more is refused.
    const int64_t size = options.Package->GetSize();
    if (size > kMaxPackageSize)
      throw ECompileError("the package has " + std::to_string(size) + " bytes; the layout holds at most " +
                          std::to_string(kMaxPackageSize));
    TBinaryData carrier(nullptr);
    carrier.LoadPayload(options.Package);
    carrier.WriteTheData(record);
    // places[0] exists here: the checks above let a package through only with exactly one place.
    places[0].DataSize->Value = TLayoutValue();
    places[0].DataSize->Value.Kind = TValueKind::Int32;
    places[0].DataSize->Value.Int = carrier.GetPayloadSize();
    // Taken after WriteTheData has finished, since further writes could move the stream's memory.
    // The length covers the whole record, its count included, while DataSize holds the payload's
    // size alone.
    places[0].TheData->Value.Data = record.Memory();
    places[0].TheData->Value.DataLength = static_cast<uint32_t>(record.GetSize());
  }
  layouttext::WriteBinary(parsed.Root, out);
}

// On success `layout` points into `data` without a copy, so the caller must keep the file's bytes
// alive. The first bytes decide: MZ leads to the resource lookup, TPF0 means that the whole input
// is the stream. On failure only `error` is meaningful.
bool LocateLayout(const uint8_t* data, size_t size, const uint8_t*& layout, size_t& layoutSize,
                  std::string& error) {
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
    pe::TResourceData res;
    if (!pe::FindResource(data, size, kRtRcData, texts::kLayoutResourceName, res, error)) return false;
    layout = res.Data;
    layoutSize = res.Size;
    return true;
  }
  if (size >= 4 && std::memcmp(data, "TPF0", 4) == 0) {
    layout = data;
    layoutSize = size;
    return true;
  }
  error = "neither an .exe nor a layout stream";
  return false;
}

std::string PackageSummary(const uint8_t* data, size_t size) {
  return "package: " + std::to_string(size) + " bytes, SHA-256 " + TSha256::Hex(data, size);
}

// The tests run from structure to content, and the later ones rely on the earlier: the record is
// parsed only once TheData is known to be binary, and the bytes are compared only once count and
// length agree. The first mismatch is the one reported.
std::string VerifyPackage(const uint8_t* layout, size_t layoutSize, const uint8_t* package,
                          size_t packageSize) {
  layouttext::TTextComponent root;
  try {
    root = layouttext::ReadTree(layout, layoutSize);
  } catch (const Exception& e) {
    return "the layout cannot be read: " + cp1252::ToUtf8(e.Message());
  }
  std::vector<const layouttext::TTextComponent*> carriers;
  CollectTheData(root, carriers);
  if (carriers.empty()) return "no component of the layout carries TheData";
  if (carriers.size() > 1) return "more than one component of the layout carries TheData";
  const layouttext::TTextComponent& c = *carriers[0];
  const std::string who = cp1252::ToUtf8(c.Name);

  const layouttext::TTextProperty* dataSize = nullptr;
  const layouttext::TTextProperty* theData = nullptr;
  for (const layouttext::TTextProperty& p : c.Properties) {
    if (p.Name == "DataSize") dataSize = &p;
    if (p.Name == "TheData") theData = &p;
  }
  // theData cannot be null: CollectTheData chose this component because it has a property of that
  // name.
  if (theData->Value.Kind != TValueKind::Binary) return who + ".TheData is not a binary value";
  const uint32_t length = theData->Value.DataLength;
  TPackageRecord record;
  if (!ParsePackageRecord(theData->Value.Data, length, record))
    return who + ".TheData holds " + std::to_string(length) + " bytes, too few for its count";
  // Stricter than the program, which ignores what follows the package and lets a count of 0 or less
  // keep DataSize: a layout that carries the package carries exactly it.
  const int32_t count = record.Count;
  // Example: a count of 100 followed by 104 bytes of content is refused here, although the first
  // 100 could be the right package.
  if (count < 0 || record.PackageLength() != record.ContentLength)
    return who + ".TheData announces " + std::to_string(count) + " bytes but holds " +
           std::to_string(record.ContentLength);
  if (dataSize == nullptr || !dataSize->Value.IsInteger()) return who + " has no integer DataSize";
  if (dataSize->Value.Int != count)
    return who + ".DataSize " + std::to_string(dataSize->Value.Int) + " differs from TheData's count " +
           std::to_string(count);
  const uint8_t* d = record.Content;
  // The lengths are compared first, so memcmp never reads past the shorter one. substr(9) cuts the
  // leading "package: " from each summary.
  if (record.PackageLength() != packageSize || std::memcmp(d, package, packageSize) != 0)
    return "the embedded package (" + PackageSummary(d, record.PackageLength()).substr(9) +
           ") is not the expected one (" + PackageSummary(package, packageSize).substr(9) + ")";
  return "";
}

std::string PackageDigest(const uint8_t* data, size_t size) {
  const std::string hex = TSha256::Hex(data, size);
  std::string digest;
  // Two hex digits make one byte: "ba" becomes 0xBA. The string holds raw bytes and may contain
  // zeros, so use its size(), not a C string length.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    digest += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return digest;
}

std::string VerifyDigest(const uint8_t* image, size_t imageSize, const uint8_t* package, size_t packageSize) {
  const auto check = [&](const char* name, const std::string& want, const char* what) -> std::string {
    pe::TResourceData res;
    std::string error;
    if (!pe::FindResource(image, imageSize, kRtRcData, name, res, error))
      return "no " + std::string(what) + " resource " + name + ": " + error;
    if (res.Size != want.size() || std::memcmp(res.Data, want.data(), want.size()) != 0)
      return "the " + std::string(what) + " resource " + name + " (" + std::to_string(res.Size) +
             " bytes) does not match the package";
    return "";
  };
  std::string error = check(texts::kDigestResourceName, PackageDigest(package, packageSize), "digest");
  if (error.empty())
    error = check(texts::kChunkDigestsResourceName, ChunkDigests(package, packageSize), "chunk digests");
  return error;
}

std::string ChunkDigests(const uint8_t* package, size_t packageSize) {
  return MakeChunkDigestTable(static_cast<int64_t>(packageSize),
                              ChunkSizeFor(static_cast<int64_t>(packageSize)),
                              [&](int64_t offset, int64_t length) {
                                return PackageDigest(package + offset, static_cast<size_t>(length));
                              });
}

// Gives a position rather than a pointer, so that a caller can address the package inside its own
// copy of the stream. The record's count is not compared with its length here; VerifyPackage does
// that.
bool LocatePackage(const uint8_t* layout, size_t layoutSize, size_t& offset, size_t& size,
                   std::string& error) {
  layouttext::TTextComponent root;
  try {
    root = layouttext::ReadTree(layout, layoutSize);
  } catch (const Exception& e) {
    error = "the layout cannot be read: " + cp1252::ToUtf8(e.Message());
    return false;
  }
  std::vector<const layouttext::TTextComponent*> carriers;
  CollectTheData(root, carriers);
  if (carriers.size() != 1) {
    error = "the layout carries no single TheData";
    return false;
  }
  for (const layouttext::TTextProperty& p : carriers[0]->Properties) {
    // At least 4 bytes are required because the count takes them; with fewer, the subtraction
    // below would wrap around to a huge size.
    if (p.Name != "TheData" || p.Value.Kind != TValueKind::Binary || p.Value.DataLength < 4) continue;
    // The subtraction needs Data to point into `layout` itself. A value of 504 bytes at position
    // 1000 gives offset 1004 and size 500.
    offset = static_cast<size_t>(p.Value.Data - layout) + 4;
    size = p.Value.DataLength - 4;
    return true;
  }
  error = "TheData is no package record";
  return false;
}

}  // namespace layouttool
