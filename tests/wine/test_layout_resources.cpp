// The resources as a linked program sees them through the Windows resource functions: the layout with
// the package (or, built with SEP_EXPECT_TRUNCATED, the damaged layout), the icon group, the manifest.
//   test_layout_resources PACKAGE MANIFEST
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "LayoutFormat.h"
#include "LibTexts.h"
#include "ProgramTexts.h"
#include "SysUtils.h"

namespace {

// Both paths are set by main before RUN_ALL_TESTS, so test bodies may read them, but static
// initialisers would find them empty.
std::string gPackagePath;
std::string gManifestPath;

// A view of bytes inside the loaded program image: nothing here owns or frees them, and they stay
// valid while the program runs.
struct TResource {
  const uint8_t* Data = nullptr;
  DWORD Size = 0;
};

// The null module means the running executable itself. `out` is filled only once the resource has
// been found and loaded; a false return at either of those steps leaves it as it was.
bool Find(LPCSTR name, LPCSTR type, TResource& out) {
  HRSRC info = FindResourceA(nullptr, name, type);
  if (info == nullptr) return false;
  HGLOBAL handle = LoadResource(nullptr, info);
  if (handle == nullptr) return false;
  out.Data = static_cast<const uint8_t*>(LockResource(handle));
  out.Size = SizeofResource(nullptr, info);
  return out.Data != nullptr;
}

// Takes the path by value because it may be edited: "/tmp/a" becomes "Z:/tmp/a". A file that
// cannot be opened records a failed expectation and gives an empty vector, so the calling test
// goes on to its own comparisons.
std::vector<uint8_t> ReadWholeFile(std::string path) {
  // CTest hands over a Unix path; Wine's drive Z: is the Unix root.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::vector<uint8_t> bytes;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << path << " error " << GetLastError();
  if (h == INVALID_HANDLE_VALUE) return bytes;
  bytes.resize(GetFileSize(h, nullptr));
  DWORD got = 0;
  // An empty file skips the read; `got` stays 0 and still matches the size below.
  if (!bytes.empty()) {
    EXPECT_TRUE(ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
  }
  EXPECT_EQ(got, bytes.size());
  CloseHandle(h);
  return bytes;
}

// Collects what ReadLayout reports. EndComponent removes nothing from `names`, so names.back() is
// the component begun last, not the enclosing one; this works as long as a component's properties
// arrive before its children.
class TSummary : public TLayoutSink {
 public:
  void BeginComponent(const std::string& cls, const std::string& name, int depth) override {
    if (depth == 0) rootClass = cls;
    names.push_back(name);
  }
  void Property(const std::string& name, const TLayoutValue& value) override {
    if (names.back() != "bnrydtPatch") return;
    if (name == "DataSize") dataSize = value.Int;
    // Examined after ReadLayout has returned, so the bytes its Data points to must outlive the
    // read.
    if (name == "TheData") theData = value;
  }
  void EndComponent() override {}

  std::string rootClass;
  std::vector<std::string> names;
  // Starts at -1 so that a layout without DataSize fails even against an empty package.
  int32_t dataSize = -1;
  TLayoutValue theData;
};

TEST(Resources, Layout) {
  TResource layout;
  ASSERT_TRUE(Find(texts::kLayoutResourceName, MAKEINTRESOURCEA(10), layout));  // RT_RCDATA
  ASSERT_GE(layout.Size, 4u);
  EXPECT_EQ(std::memcmp(layout.Data, "TPF0", 4), 0);
  TSummary summary;
#ifdef SEP_EXPECT_TRUNCATED
  EXPECT_EQ(layout.Size, 4096u);
  try {
    ReadLayout(layout.Data, layout.Size, summary);
    ADD_FAILURE() << "the damaged layout reads";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream-Lesefehler");
  }
#else
  ReadLayout(layout.Data, layout.Size, summary);
  EXPECT_EQ(summary.rootClass, texts::kFormClassName);
  EXPECT_EQ(summary.names, (std::vector<std::string>{"frmSelfExtractingPatchMain", "Label1", "lblUpdateInfo",
                                                     "edtDirectory", "btnRunUpdateOrClose", "bnrydtPatch"}));
  const std::vector<uint8_t> package = ReadWholeFile(gPackagePath);
  EXPECT_EQ(summary.dataSize, static_cast<int32_t>(package.size()));
  ASSERT_EQ(summary.theData.Kind, TValueKind::Binary);
  // The binary value is a 4-byte count followed by the package: 1000 package bytes give a
  // DataLength of 1004 and a count of 1000. The length must be asserted first, as it keeps the
  // copy and comparison below within the value.
  ASSERT_EQ(summary.theData.DataLength, package.size() + 4);
  int32_t count;
  std::memcpy(&count, summary.theData.Data, 4);
  EXPECT_EQ(count, static_cast<int32_t>(package.size()));
  EXPECT_EQ(std::memcmp(summary.theData.Data + 4, package.data(), package.size()), 0);
#endif
}

#pragma pack(push, 2)
// Packed to 2 bytes to match the stored entry of 14 bytes; default alignment would pad it to 16
// and shift every entry after the first.
struct TGroupEntry {
  BYTE Width, Height, Colors, Reserved;
  WORD Planes, BitCount;
  DWORD BytesInRes;
  WORD Id;
};
#pragma pack(pop)

TEST(Resources, IconGroupOfEightPictures) {
  TResource group;
  ASSERT_TRUE(Find(libtexts::kMainIconName, MAKEINTRESOURCEA(14), group));  // RT_GROUP_ICON
  ASSERT_GE(group.Size, 6u);
  const WORD count = *reinterpret_cast<const WORD*>(group.Data + 4);
  ASSERT_EQ(count, 8);
  // With 14-byte entries this is 6 + 8 * 14 = 118 bytes, which keeps the loop's reads inside the
  // resource.
  ASSERT_EQ(group.Size, 6u + 8 * sizeof(TGroupEntry));
  // Four sizes by two depths make eight pairs. As there are exactly eight entries, a duplicate
  // would leave a wanted pair missing and the sets unequal.
  std::set<std::pair<int, int>> seen, wanted;
  for (int size : {48, 32, 24, 16})
    for (int bits : {32, 8}) wanted.insert({size, bits});
  for (int i = 0; i < count; ++i) {
    TGroupEntry e;
    std::memcpy(&e, group.Data + 6 + i * sizeof e, sizeof e);
    SCOPED_TRACE(std::to_string(e.Width) + " px, " + std::to_string(e.BitCount) + " bits");
    seen.insert({e.Width, e.BitCount});
    TResource picture;
    ASSERT_TRUE(Find(MAKEINTRESOURCEA(e.Id), MAKEINTRESOURCEA(3), picture));  // RT_ICON
    EXPECT_EQ(picture.Size, e.BytesInRes);
    HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(picture.Data), picture.Size, TRUE, 0x00030000,
                                          e.Width, e.Height, 0);
    ASSERT_NE(icon, nullptr);
    // Decoded at its own size (the 32-bit pictures are PNG, the 8-bit ones bitmaps).
    ICONINFO info{};
    // GetIconInfo hands over new bitmaps that the caller must delete, apart from the icon. `info`
    // starts zeroed, so after a failed call both handles are null and the deletions are skipped.
    EXPECT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    EXPECT_NE(info.hbmColor, nullptr);
    if (info.hbmColor) {
      EXPECT_EQ(GetObjectA(info.hbmColor, sizeof colour, &colour), static_cast<int>(sizeof colour));
      EXPECT_EQ(colour.bmWidth, e.Width);
      EXPECT_EQ(colour.bmHeight, e.Height);
      DeleteObject(info.hbmColor);
    }
    if (info.hbmMask) DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  EXPECT_EQ(seen, wanted);
  // What the application object will do with it.
  HICON loaded = static_cast<HICON>(
      LoadImageA(GetModuleHandleA(nullptr), libtexts::kMainIconName, IMAGE_ICON, 32, 32, 0));
  EXPECT_NE(loaded, nullptr);
  if (loaded) DestroyIcon(loaded);
}

TEST(Resources, ManifestIsTheConfiguredOne) {
  TResource manifest;
  ASSERT_TRUE(Find(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24), manifest));  // RT_MANIFEST
  const std::vector<uint8_t> expected = ReadWholeFile(gManifestPath);
  ASSERT_EQ(manifest.Size, expected.size());
  EXPECT_EQ(std::memcmp(manifest.Data, expected.data(), expected.size()), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own flags out of argv, so three arguments are the program
  // name and the two paths.
  if (argc != 3) {
    std::fprintf(stderr, "usage: test_layout_resources PACKAGE MANIFEST\n");
    return 2;
  }
  gPackagePath = argv[1];
  gManifestPath = argv[2];
  return RUN_ALL_TESTS();
}
