#include "LayoutTool.h"

#include <cstring>
#include <vector>

#include "Cp1252.h"
#include "PeResources.h"
#include "ProgramTexts.h"
#include "Sha256.h"
#include "TextForm.h"
#include "uBinaryData.h"

namespace layouttool {

const char kLayoutResource[] = "TFRMSELFEXTRACTINGPATCHMAIN";

namespace {

const uint16_t kRtRcData = 10;

void CountPlaceholders(const layouttext::TTextComponent& c, int& sizes, int& records, bool& together) {
  int s = 0, r = 0;
  for (const layouttext::TTextProperty& p : c.Properties) {
    s += p.Placeholder == layouttext::TPlaceholder::PackageSize;
    r += p.Placeholder == layouttext::TPlaceholder::PackageRecord;
  }
  if (s + r > 0 && (s != 1 || r != 1)) together = false;
  sizes += s;
  records += r;
  for (const layouttext::TTextComponent& child : c.Children)
    CountPlaceholders(child, sizes, records, together);
}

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

void Compile(const std::string& utf8Text, TStream& package, TStream& out) {
  const layouttext::TParsedLayout parsed = layouttext::ParseText(utf8Text);
  int sizes = 0, records = 0;
  bool together = true;
  CountPlaceholders(parsed.Root, sizes, records, together);
  // A layout without the placeholders would drop the package without a word.
  if (sizes != 1 || records != 1 || !together)
    throw layouttext::ETextError(
        "the layout needs <package size> and <package record> once each, in the same component");

  TBinaryData carrier(nullptr);
  carrier.LoadPayload(&package);
  TMemoryStream record;
  carrier.WriteTheData(record);
  layouttext::TPackageValues values;
  values.Size = carrier.GetPayloadSize();
  values.Record = record.Memory();
  values.RecordLength = static_cast<uint32_t>(record.GetSize());
  layouttext::WriteBinary(parsed.Root, &values, out);
}

bool LocateLayout(const uint8_t* data, size_t size, const uint8_t*& layout, size_t& layoutSize,
                  std::string& error) {
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
    pe::TResourceData res;
    if (!pe::FindResource(data, size, kRtRcData, kLayoutResource, res, error)) return false;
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
  if (theData->Value.Kind != TValueKind::Binary) return who + ".TheData is not a binary value";
  const uint32_t length = theData->Value.DataLength;
  if (length < 4) return who + ".TheData holds " + std::to_string(length) + " bytes, too few for its count";
  const uint8_t* d = theData->Value.Data;
  const int32_t count =
      static_cast<int32_t>(static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
                           static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24);
  if (count < 0 || static_cast<uint32_t>(count) != length - 4)
    return who + ".TheData announces " + std::to_string(count) + " bytes but holds " +
           std::to_string(length - 4);
  if (dataSize == nullptr || !dataSize->Value.IsInteger()) return who + " has no integer DataSize";
  if (dataSize->Value.Int != count)
    return who + ".DataSize " + std::to_string(dataSize->Value.Int) + " differs from TheData's count " +
           std::to_string(count);
  if (static_cast<size_t>(count) != packageSize || std::memcmp(d + 4, package, packageSize) != 0)
    return "the embedded package (" + PackageSummary(d + 4, static_cast<size_t>(count)).substr(9) +
           ") is not the expected one (" + PackageSummary(package, packageSize).substr(9) + ")";
  return "";
}

std::string PackageDigest(const uint8_t* data, size_t size) {
  const std::string hex = TSha256::Hex(data, size);
  std::string digest;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    digest += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return digest;
}

std::string VerifyDigest(const uint8_t* image, size_t imageSize, const uint8_t* package, size_t packageSize) {
  pe::TResourceData res;
  std::string error;
  if (!pe::FindResource(image, imageSize, kRtRcData, texts::kDigestResourceName, res, error))
    return "no digest resource " + std::string(texts::kDigestResourceName) + ": " + error;
  const std::string want = PackageDigest(package, packageSize);
  if (res.Size != want.size() || std::memcmp(res.Data, want.data(), want.size()) != 0)
    return "the digest resource " + std::string(texts::kDigestResourceName) + " (" + std::to_string(res.Size) +
           " bytes) is not the package's SHA-256";
  return "";
}

bool LocatePackage(const uint8_t* layout, size_t layoutSize, size_t& offset, size_t& size, std::string& error) {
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
    if (p.Name != "TheData" || p.Value.Kind != TValueKind::Binary || p.Value.DataLength < 4) continue;
    offset = static_cast<size_t>(p.Value.Data - layout) + 4;
    size = p.Value.DataLength - 4;
    return true;
  }
  error = "TheData is no package record";
  return false;
}

}  // namespace layouttool
