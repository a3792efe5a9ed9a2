/*
 * Reads resources, version strings and the certificate table straight from the bytes of a PE file,
 * without loading it, and can shift the resource section to an aligned file offset. TImage parses
 * the headers and maps RVAs to file offsets; TResourceTree then walks the directory that such a
 * mapping locates, and FindResource joins the two. ReadVersionStrings works apart from them, on
 * the bytes of a version block. Offsets read from the input are checked against the bounds before
 * they are followed, and results point into the caller's buffer.
 */
#include "PeResources.h"

#include <vector>

#include "LittleEndian.h"

namespace pe {
namespace {

// One section header, reduced to what mapping needs: the place in memory by RVA and the place in
// the file by offset.
struct TSection {
  uint32_t VirtualAddress, VirtualSize, RawSize, RawOffset;
};

// Borrows the image and copies the header numbers it needs. Call Parse first: the getters hold
// zeros until it has filled them. At does no check of its own, so a Has for the same range must
// come before it. Has subtracts instead of adding, so a huge offset or length cannot wrap around
// and pass.
class TImage {
 public:
  TImage(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // True when [offset, offset + n) lies inside the image.
  bool Has(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
  const uint8_t* At(uint64_t offset) const { return data_ + offset; }

  // Fills the fields as it goes and stops at the first problem. CertificateTable depends on that:
  // it accepts two of these failures by their exact message texts and still uses the certificate
  // fields, so keep those texts and the order of the steps.
  bool Parse(std::string& error) {
    if (!Has(0, 64) || data_[0] != 'M' || data_[1] != 'Z') return Fail(error, "no MZ header");
    const uint32_t pe = ReadLe32(At(0x3C));
    // 24 bytes are the 4-byte signature and the 20-byte COFF header, which covers the reads at pe
    // + 6 and pe + 20 below.
    if (!Has(pe, 24) || ReadLe32(At(pe)) != 0x00004550) return Fail(error, "no PE signature");
    const uint16_t sections = ReadLe16(At(pe + 6));
    const uint16_t optionalSize = ReadLe16(At(pe + 20));
    const uint64_t optional = pe + 24ull;
    if (!Has(optional, optionalSize) || optionalSize < 2) return Fail(error, "optional header cut short");
    const uint16_t magic = ReadLe16(At(optional));
    uint64_t countAt, dirsAt;
    // 0x10B is PE32 and 0x20B is PE32+, whose wider fields move the directory count and the
    // directories 16 bytes further on.
    if (magic == 0x10B) {
      countAt = 92;
      dirsAt = 96;
    } else if (magic == 0x20B) {
      countAt = 108;
      dirsAt = 112;
    } else {
      return Fail(error, "unknown optional header");
    }
    // Also covers the read of the count, which occupies the 4 bytes just before dirsAt.
    if (optionalSize < dirsAt) return Fail(error, "optional header without data directories");
    const uint32_t dirCount = ReadLe32(At(optional + countAt));
    // Index 2 is the resource directory.
    // Index 4 is the certificate table, addressed by file offset, not RVA.
    if (dirCount >= 5 && optionalSize >= dirsAt + 5 * 8) {
      certOffset_ = ReadLe32(At(optional + dirsAt + 32));
      certSize_ = ReadLe32(At(optional + dirsAt + 36));
    }
    // Both the announced count and the header's real size must reach entry 2, as either may be the
    // smaller.
    if (dirCount < 3 || optionalSize < dirsAt + 3 * 8) return Fail(error, "no resource directory");
    rsrcRva_ = ReadLe32(At(optional + dirsAt + 16));
    rsrcSize_ = ReadLe32(At(optional + dirsAt + 20));
    if (rsrcRva_ == 0 || rsrcSize_ == 0) return Fail(error, "no resources");
    const uint64_t table = optional + optionalSize;
    sectionTable_ = table;
    dirsAt_ = optional + dirsAt;
    // Takes the smaller of the announced count and what fits: a 224-byte PE32 header has room for
    // (224 - 96) / 8 = 16 entries, whatever the count says.
    dirCount_ = (optionalSize - dirsAt) / 8 < dirCount ? (optionalSize - dirsAt) / 8 : dirCount;
    if (!Has(table, sections * 40ull)) return Fail(error, "section table cut short");
    for (uint16_t i = 0; i < sections; ++i) {
      const uint8_t* s = At(table + i * 40ull);
      // The values follow TSection's field order, not the header's, where the virtual size (at 8)
      // comes before the address (at 12).
      sections_.push_back({ReadLe32(s + 12), ReadLe32(s + 8), ReadLe32(s + 16), ReadLe32(s + 20)});
    }
    return true;
  }

  // The file offset of `rva` and how many bytes of the same section follow it in the file.
  bool MapRva(uint32_t rva, uint64_t& offset, uint64_t& available) const {
    // Example: a section at RVA 0x3000 with 0x600 raw bytes at file offset 0x1400 maps RVA 0x3010
    // to offset 0x1410, with 0x5F0 bytes available.
    for (const TSection& s : sections_) {
      // Either size may be the larger: raw data is padded in the file, and zero-filled data exists
      // only in memory.
      const uint64_t span = s.VirtualSize > s.RawSize ? s.VirtualSize : s.RawSize;
      if (rva < s.VirtualAddress || rva - s.VirtualAddress >= span) continue;
      const uint64_t delta = rva - s.VirtualAddress;
      if (delta >= s.RawSize) return false;  // in the section's zero-filled tail: nothing in the file
      offset = s.RawOffset + delta;
      available = s.RawSize - delta;
      // Makes sure that offset is not beyond the end, so the subtraction on the next line cannot
      // wrap; a section cut short by the file's end then yields only the bytes present.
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
  uint32_t CertOffset() const { return certOffset_; }
  uint32_t CertSize() const { return certSize_; }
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
  uint32_t certOffset_ = 0, certSize_ = 0;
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
    // The 64-bit factor keeps the product from overflowing; this one check covers each entry read
    // in the loop.
    if (!Has(first, (named + ids) * 8ull)) return Fail(error, "resource directory entries cut short");
    for (uint32_t i = 0; i < named + ids; ++i) {
      const uint8_t* e = base_ + first + i * 8ull;
      const uint32_t nameField = ReadLe32(e);
      const uint32_t dataField = ReadLe32(e + 4);
      const bool byName = (nameField & 0x80000000u) != 0;
      // A set high bit marks an entry by name, with the rest as the offset of the string. An id
      // search skips named entries and a name search skips numeric ones.
      if (name == nullptr ? (byName || nameField != id)
                          : (!byName || !NameEquals(nameField & 0x7FFFFFFF, *name)))
        continue;
      // The high bit tells a subdirectory from a data entry; the remaining 31 bits are the offset
      // from the tree's start.
      isDir = (dataField & 0x80000000u) != 0;
      target = dataField & 0x7FFFFFFF;
      return true;
    }
    // The empty message means "not there" as opposed to "damaged"; FindResourceIn replaces it with
    // one that names the resource.
    return Fail(error, "");
  }

  // The first entry of a directory (the first language).
  bool First(uint32_t dir, uint32_t& target, bool& isDir, std::string& error) const {
    if (!Has(dir, 16)) return Fail(error, "resource directory cut short");
    const uint32_t count = ReadLe16(base_ + dir + 12) + ReadLe16(base_ + dir + 14);
    if (count == 0 || !Has(dir + 16ull, 8)) return Fail(error, "resource without data");
    // 20 is the 16-byte directory header plus the 4-byte name field of the first entry.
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

// Walks the three levels of the tree: type, then name or id, then the first language. The data
// entry found there holds an RVA, not an offset in the tree, so it goes through MapRva again. `id`
// is ignored when `name` is given.
static bool FindResourceIn(const uint8_t* image, size_t size, uint16_t type, uint16_t id,
                           const std::string* name, TResourceData& out, std::string& error) {
  error.clear();
  TImage img(image, size);
  if (!img.Parse(error)) return false;
  uint64_t rsrcOffset, rsrcAvailable;
  if (!img.MapRva(img.RsrcRva(), rsrcOffset, rsrcAvailable)) {
    error = "resource directory outside the file";
    return false;
  }
  // The directory's stated size may exceed what the file holds, so the smaller of the two bounds
  // the tree.
  const uint64_t treeSize = img.RsrcSize() < rsrcAvailable ? img.RsrcSize() : rsrcAvailable;
  TResourceTree tree(img.At(rsrcOffset), treeSize);

  uint32_t node;
  bool isDir;
  const std::string what =
      "no resource " + (name ? *name : std::to_string(id)) + " of type " + std::to_string(type);
  // The first two levels must lead to directories and the third to data. `node` can serve as both
  // input and output because the directory is passed by value.
  if (!tree.Find(0, type, nullptr, node, isDir, error) || !isDir ||
      !tree.Find(node, id, name, node, isDir, error) || !isDir || !tree.First(node, node, isDir, error) ||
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
  // Points into `image`, so the result is valid only as long as the caller's buffer.
  out.Data = image + dataOffset;
  out.Size = dataSize;
  return true;
}

// Pads with zeros in front of the resource section's raw data and corrects the file offsets that
// follow. RVAs stay as they are, since only the file layout changes. `alignment` must not be 0.
// Once the bytes are inserted, no step can fail, so a false return leaves the image unchanged.
bool AlignResourceSection(std::vector<uint8_t>& image, uint32_t alignment, uint32_t& padding,
                          std::string& error) {
  padding = 0;
  error.clear();
  TImage img(image.data(), image.size());
  if (!img.Parse(error)) return false;
  const uint32_t pe = ReadLe32(image.data() + 0x3C);
  // File offsets outside the section table would point at the wrong bytes after the move.
  if (ReadLe32(image.data() + pe + 12) != 0) return (error = "the image has a COFF symbol table", false);
  // Entry 4 is the certificate table and entry 6 the debug directory; both involve file offsets
  // that this function does not adjust, so an image with either is refused.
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
  // The outer remainder turns a full step into 0. Example: start 0x1400 with alignment 0x1000
  // leaves 0x400, so 0xC00 bytes are added; start 0x2000 needs none.
  padding = (alignment - start % alignment) % alignment;
  if (padding == 0) return true;
  // May reallocate the vector, which leaves img's data pointer stale. From here on only the
  // numbers that img has copied may be used, with image.data() fetched anew.
  image.insert(image.begin() + start, padding, 0);
  for (size_t i = 0; i < sections.size(); ++i) {
    // Sections without raw data have no offset to move. The resource section itself starts exactly
    // at `start`, so it moves too.
    if (sections[i].RawSize == 0 || sections[i].RawOffset < start) continue;
    WriteLe32(image.data() + img.SectionTable() + i * 40 + 20, sections[i].RawOffset + padding);
  }
  // The optional header's checksum, if the linker set one, is taken again over the new bytes as the
  // linker takes it: 16-bit words with their carries folded in, the field itself as 0, plus the length.
  const size_t field = pe + 24 + 64;
  if (ReadLe32(image.data() + field) != 0) {
    // Must come before the loop, because the field lies among the bytes being summed.
    WriteLe32(image.data() + field, 0);
    uint64_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 2) {
      // A last odd byte counts as a word whose high half is 0.
      sum += i + 1 < image.size() ? ReadLe16(image.data() + i) : image[i];
      sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    WriteLe32(image.data() + field, static_cast<uint32_t>(sum + image.size()));
  }
  return true;
}

bool FindResource(const uint8_t* image, size_t size, uint16_t type, const std::string& name,
                  TResourceData& out, std::string& error) {
  return FindResourceIn(image, size, type, 0, &name, out, error);
}

bool FindResource(const uint8_t* image, size_t size, uint16_t type, uint16_t id, TResourceData& out,
                  std::string& error) {
  return FindResourceIn(image, size, type, id, nullptr, out, error);
}

namespace {

// One node of a version block: wLength, wValueLength, wType, the key (UTF-16, NUL-terminated), the
// value and the children, each start aligned to 4 bytes from the block's start.
struct TVersionNode {
  std::u16string Key;
  size_t ValueAt = 0, ValueSize = 0;  // in bytes
  bool Text = false;
  size_t ChildrenAt = 0, End = 0;
};

// Example: 38 becomes 40, and 40 stays 40.
size_t Align4(size_t at) {
  return (at + 3) & ~size_t(3);
}

// Positions are offsets from `block`, not from the node, because alignment counts from the block's
// start. `limit` is the end of the enclosing node, so a child cannot reach beyond its parent.
bool ReadNode(const uint8_t* block, size_t limit, size_t at, TVersionNode& node) {
  if (at + 6 > limit) return false;
  const size_t length = ReadLe16(block + at);
  const size_t valueLength = ReadLe16(block + at + 2);
  node.Text = ReadLe16(block + at + 4) == 1;
  // The minimum of 6 also makes End greater than `at`, which guarantees that the loops over
  // sibling nodes advance.
  if (length < 6 || length > limit - at) return false;
  node.End = at + length;
  node.Key.clear();
  size_t pos = at + 6;
  for (;; pos += 2) {
    if (pos + 2 > node.End) return false;
    const char16_t c = static_cast<char16_t>(ReadLe16(block + pos));
    if (c == 0) break;
    node.Key += c;
  }
  // pos stands on the key's closing NUL. In the root, the 15 characters of VS_VERSION_INFO put it
  // at 36, so the value starts at Align4(38) = 40.
  node.ValueAt = Align4(pos + 2);
  // A text value counts its characters, the closing NUL among them; a binary one its bytes.
  node.ValueSize = node.Text ? valueLength * 2 : valueLength;
  if (node.ValueAt > node.End || node.ValueSize > node.End - node.ValueAt) return false;
  // Rounding may carry this past End by up to 3 bytes; the callers' loops compare it with End
  // first and then see no children.
  node.ChildrenAt = Align4(node.ValueAt + node.ValueSize);
  return true;
}

std::string Utf8Of(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone surrogate
    // is encoded as it stands, in three bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Stops at the first NUL, so the terminator counted in a value's size does not end up in the
// string; an odd last byte is ignored.
std::u16string Utf16At(const uint8_t* at, size_t bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const char16_t c = static_cast<char16_t>(ReadLe16(at + i));
    if (c == 0) break;
    text += c;
  }
  return text;
}

}  // namespace

// Descends from the root through StringFileInfo and its string tables to the single strings. A
// malformed node ends the loop at its own level, and the strings read so far are kept. With
// several tables, a later value replaces an earlier one of the same key.
bool ReadVersionStrings(const uint8_t* block, size_t size, std::map<std::string, std::string>& strings,
                        std::string& fileVersion, std::string& error) {
  strings.clear();
  fileVersion.clear();
  TVersionNode root;
  if (!ReadNode(block, size, 0, root) || Utf8Of(root.Key) != "VS_VERSION_INFO") {
    error = "no VS_VERSION_INFO block";
    return false;
  }
  if (root.ValueSize >= 52 && ReadLe32(block + root.ValueAt) == 0xFEEF04BDu) {
    const uint32_t ms = ReadLe32(block + root.ValueAt + 8), ls = ReadLe32(block + root.ValueAt + 12);
    fileVersion = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
                  std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
  }
  for (size_t at = root.ChildrenAt; at < root.End;) {
    TVersionNode info;
    if (!ReadNode(block, root.End, at, info)) break;
    if (Utf8Of(info.Key) == "StringFileInfo") {
      for (size_t t = info.ChildrenAt; t < info.End;) {
        TVersionNode table;
        if (!ReadNode(block, info.End, t, table)) break;
        for (size_t v = table.ChildrenAt; v < table.End;) {
          TVersionNode value;
          if (!ReadNode(block, table.End, v, value)) break;
          strings[Utf8Of(value.Key)] = Utf8Of(Utf16At(block + value.ValueAt, value.ValueSize));
          v = Align4(value.End);
        }
        t = Align4(table.End);
      }
    }
    at = Align4(info.End);
  }
  // fileVersion may already be filled when this fails.
  if (strings.empty()) {
    error = "no string values in the version resource";
    return false;
  }
  return true;
}

// An image without a certificate table is a success with both results 0, so callers must look at
// tableSize. A non-empty table has to lie wholly inside the file.
bool CertificateTable(const uint8_t* image, size_t size, uint32_t& offset, uint32_t& tableSize,
                      std::string& error) {
  TImage img(image, size);
  offset = tableSize = 0;
  // The resource checks come after the certificate table is read: an image without resources still
  // has its table.
  if (!img.Parse(error) && error != "no resources" && error != "no resource directory") return false;
  // Parse may have left one of the two accepted messages behind, which must not reach the caller
  // on success.
  error.clear();
  if (img.CertSize() != 0 && !img.Has(img.CertOffset(), img.CertSize())) {
    error = "certificate table outside the file";
    return false;
  }
  offset = img.CertOffset();
  tableSize = img.CertSize();
  return true;
}

}  // namespace pe
