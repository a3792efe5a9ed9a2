#include "PeResources.h"

#include <vector>

#include "LittleEndian.h"

namespace pe {
namespace {

struct TSection {
  uint32_t VirtualAddress, VirtualSize, RawSize, RawOffset;
};

class TImage {
 public:
  TImage(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // True when [offset, offset + n) lies inside the image.
  bool Has(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
  const uint8_t* At(uint64_t offset) const { return data_ + offset; }

  bool Parse(std::string& error) {
    if (!Has(0, 64) || data_[0] != 'M' || data_[1] != 'Z') return Fail(error, "no MZ header");
    const uint32_t pe = ReadLe32(At(0x3C));
    if (!Has(pe, 24) || ReadLe32(At(pe)) != 0x00004550) return Fail(error, "no PE signature");
    const uint16_t sections = ReadLe16(At(pe + 6));
    const uint16_t optionalSize = ReadLe16(At(pe + 20));
    const uint64_t optional = pe + 24ull;
    if (!Has(optional, optionalSize) || optionalSize < 2) return Fail(error, "optional header cut short");
    const uint16_t magic = ReadLe16(At(optional));
    uint64_t countAt, dirsAt;
    if (magic == 0x10B) {
      countAt = 92;
      dirsAt = 96;
    } else if (magic == 0x20B) {
      countAt = 108;
      dirsAt = 112;
    } else {
      return Fail(error, "unknown optional header");
    }
    if (optionalSize < dirsAt) return Fail(error, "optional header without data directories");
    const uint32_t dirCount = ReadLe32(At(optional + countAt));
    // Index 2 is the resource directory.
    if (dirCount < 3 || optionalSize < dirsAt + 3 * 8) return Fail(error, "no resource directory");
    rsrcRva_ = ReadLe32(At(optional + dirsAt + 16));
    rsrcSize_ = ReadLe32(At(optional + dirsAt + 20));
    if (rsrcRva_ == 0 || rsrcSize_ == 0) return Fail(error, "no resources");
    const uint64_t table = optional + optionalSize;
    sectionTable_ = table;
    dirsAt_ = optional + dirsAt;
    dirCount_ = (optionalSize - dirsAt) / 8 < dirCount ? (optionalSize - dirsAt) / 8 : dirCount;
    if (!Has(table, sections * 40ull)) return Fail(error, "section table cut short");
    for (uint16_t i = 0; i < sections; ++i) {
      const uint8_t* s = At(table + i * 40ull);
      sections_.push_back({ReadLe32(s + 12), ReadLe32(s + 8), ReadLe32(s + 16), ReadLe32(s + 20)});
    }
    return true;
  }

  // The file offset of `rva` and how many bytes of the same section follow it in the file.
  bool MapRva(uint32_t rva, uint64_t& offset, uint64_t& available) const {
    for (const TSection& s : sections_) {
      const uint64_t span = s.VirtualSize > s.RawSize ? s.VirtualSize : s.RawSize;
      if (rva < s.VirtualAddress || rva - s.VirtualAddress >= span) continue;
      const uint64_t delta = rva - s.VirtualAddress;
      if (delta >= s.RawSize) return false;  // in the section's zero-filled tail: nothing in the file
      offset = s.RawOffset + delta;
      available = s.RawSize - delta;
      if (!Has(offset, 0)) return false;
      if (available > size_ - offset) available = size_ - offset;
      return true;
    }
    return false;
  }

  uint32_t RsrcRva() const { return rsrcRva_; }
  uint64_t SectionTable() const { return sectionTable_; }
  uint64_t DataDirectories() const { return dirsAt_; }
  uint32_t DirectoryCount() const { return dirCount_; }
  const std::vector<TSection>& Sections() const { return sections_; }
  uint32_t RsrcSize() const { return rsrcSize_; }

 private:
  static bool Fail(std::string& error, const char* what) {
    error = what;
    return false;
  }

  const uint8_t* data_;
  size_t size_;
  uint32_t rsrcRva_ = 0, rsrcSize_ = 0;
  uint64_t sectionTable_ = 0, dirsAt_ = 0;
  uint32_t dirCount_ = 0;
  std::vector<TSection> sections_;
};

// The resource directory tree, addressed by offsets from its start.
class TResourceTree {
 public:
  TResourceTree(const uint8_t* base, uint64_t size) : base_(base), size_(size) {}

  bool Has(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }

  // Finds the entry of a directory by numeric id, or by name when `name` is non-null.
  bool Find(uint32_t dir, uint16_t id, const std::string* name, uint32_t& target, bool& isDir,
            std::string& error) const {
    if (!Has(dir, 16)) return Fail(error, "resource directory cut short");
    const uint32_t named = ReadLe16(base_ + dir + 12);
    const uint32_t ids = ReadLe16(base_ + dir + 14);
    const uint64_t first = dir + 16ull;
    if (!Has(first, (named + ids) * 8ull)) return Fail(error, "resource directory entries cut short");
    for (uint32_t i = 0; i < named + ids; ++i) {
      const uint8_t* e = base_ + first + i * 8ull;
      const uint32_t nameField = ReadLe32(e);
      const uint32_t dataField = ReadLe32(e + 4);
      const bool byName = (nameField & 0x80000000u) != 0;
      if (name == nullptr ? (byName || nameField != id)
                          : (!byName || !NameEquals(nameField & 0x7FFFFFFF, *name)))
        continue;
      isDir = (dataField & 0x80000000u) != 0;
      target = dataField & 0x7FFFFFFF;
      return true;
    }
    return Fail(error, "");
  }

  // The first entry of a directory (the first language).
  bool First(uint32_t dir, uint32_t& target, bool& isDir, std::string& error) const {
    if (!Has(dir, 16)) return Fail(error, "resource directory cut short");
    const uint32_t count = ReadLe16(base_ + dir + 12) + ReadLe16(base_ + dir + 14);
    if (count == 0 || !Has(dir + 16ull, 8)) return Fail(error, "resource without data");
    const uint32_t dataField = ReadLe32(base_ + dir + 20);
    isDir = (dataField & 0x80000000u) != 0;
    target = dataField & 0x7FFFFFFF;
    return true;
  }

  const uint8_t* At(uint32_t offset) const { return base_ + offset; }

 private:
  static bool Fail(std::string& error, const char* what) {
    error = what;
    return false;
  }

  // Names are stored as a 16-bit length and UTF-16LE characters.
  bool NameEquals(uint32_t offset, const std::string& name) const {
    if (!Has(offset, 2)) return false;
    const uint16_t n = ReadLe16(base_ + offset);
    if (n != name.size() || !Has(offset + 2ull, n * 2ull)) return false;
    for (uint16_t i = 0; i < n; ++i) {
      uint16_t c = ReadLe16(base_ + offset + 2 + i * 2);
      unsigned char w = static_cast<unsigned char>(name[i]);
      if (c >= 'a' && c <= 'z') c = static_cast<uint16_t>(c - 32);
      if (w >= 'a' && w <= 'z') w = static_cast<unsigned char>(w - 32);
      if (c != w) return false;
    }
    return true;
  }

  const uint8_t* base_;
  uint64_t size_;
};

}  // namespace

bool FindResource(const uint8_t* image, size_t size, uint16_t type, const std::string& name,
                  TResourceData& out, std::string& error) {
  error.clear();
  TImage img(image, size);
  if (!img.Parse(error)) return false;
  uint64_t rsrcOffset, rsrcAvailable;
  if (!img.MapRva(img.RsrcRva(), rsrcOffset, rsrcAvailable)) {
    error = "resource directory outside the file";
    return false;
  }
  const uint64_t treeSize = img.RsrcSize() < rsrcAvailable ? img.RsrcSize() : rsrcAvailable;
  TResourceTree tree(img.At(rsrcOffset), treeSize);

  uint32_t node;
  bool isDir;
  const std::string what = "no resource " + name + " of type " + std::to_string(type);
  if (!tree.Find(0, type, nullptr, node, isDir, error) || !isDir ||
      !tree.Find(node, 0, &name, node, isDir, error) || !isDir || !tree.First(node, node, isDir, error) ||
      isDir) {
    if (error.empty()) error = what;
    return false;
  }
  if (!tree.Has(node, 16)) {
    error = "resource data entry cut short";
    return false;
  }
  const uint32_t dataRva = ReadLe32(tree.At(node));
  const uint32_t dataSize = ReadLe32(tree.At(node + 4));
  uint64_t dataOffset, dataAvailable;
  if (!img.MapRva(dataRva, dataOffset, dataAvailable) || dataSize > dataAvailable) {
    error = "resource data outside the file";
    return false;
  }
  out.Data = image + dataOffset;
  out.Size = dataSize;
  return true;
}

bool AlignResourceSection(std::vector<uint8_t>& image, uint32_t alignment, uint32_t& padding,
                          std::string& error) {
  padding = 0;
  error.clear();
  TImage img(image.data(), image.size());
  if (!img.Parse(error)) return false;
  const uint32_t pe = ReadLe32(image.data() + 0x3C);
  // File offsets outside the section table would point at the wrong bytes after the move.
  if (ReadLe32(image.data() + pe + 12) != 0) return (error = "the image has a COFF symbol table", false);
  for (uint32_t dir : {4u, 6u})
    if (dir < img.DirectoryCount() && ReadLe32(image.data() + img.DataDirectories() + dir * 8 + 4) != 0)
      return (error = dir == 4 ? "the image is signed" : "the image has debug data", false);
  const std::vector<TSection>& sections = img.Sections();
  uint32_t start = 0;
  bool found = false;
  for (const TSection& s : sections)
    if (img.RsrcRva() >= s.VirtualAddress && img.RsrcRva() - s.VirtualAddress < s.RawSize) {
      start = s.RawOffset;
      found = true;
    }
  if (!found || start == 0 || start > image.size()) return (error = "no section holds the resources", false);
  padding = (alignment - start % alignment) % alignment;
  if (padding == 0) return true;
  image.insert(image.begin() + start, padding, 0);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].RawSize == 0 || sections[i].RawOffset < start) continue;
    WriteLe32(image.data() + img.SectionTable() + i * 40 + 20, sections[i].RawOffset + padding);
  }
  // The optional header's checksum, if the linker set one, no longer holds: 0 means none.
  WriteLe32(image.data() + pe + 24 + 64, 0);
  return true;
}

}  // namespace pe
