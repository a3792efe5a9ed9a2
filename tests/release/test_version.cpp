// The built program's version resource, read back the way Explorer's properties read it: through
// GetFileVersionInfoA and VerQueryValueA on the .exe given on the command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* gExePath = nullptr;

class VersionInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(gExePath, &handle);
    ASSERT_NE(size, 0u) << "no version resource in " << gExePath << ", error " << ::GetLastError();
    block_.resize(size);
    ASSERT_TRUE(::GetFileVersionInfoA(gExePath, 0, size, block_.data()));
  }

  // The value at `path`, or null with a failure.
  const void* Query(const std::string& path, UINT& length) {
    void* value = nullptr;
    length = 0;
    if (!::VerQueryValueA(block_.data(), path.c_str(), &value, &length)) {
      ADD_FAILURE() << "no value " << path;
      return nullptr;
    }
    return value;
  }

  std::vector<uint8_t> block_;
};

TEST_F(VersionInfo, FixedPartNamesVersion3004OfAnApplication) {
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query("\\", length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00030000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000004u);
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);  // no debug, pre-release or patched build
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionInfo, OneTranslationGermanInCodePage1252) {
  UINT length = 0;
  const auto* translation = static_cast<const WORD*>(Query("\\VarFileInfo\\Translation", length));
  ASSERT_NE(translation, nullptr);
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0407);
  EXPECT_EQ(translation[1], 1252);
}

TEST_F(VersionInfo, GermanStringTable) {
  struct Case {
    const char* name;
    const char* text;  // Windows-1252
  };
  const Case cases[] = {
      {"CompanyName", "Quandelbrook"},
      {"FileDescription", "Update f\xFCr Quandelbrook 3.0.0.3 auf 3.0.0.4"},
      {"FileVersion", "3.0.0.4"},
      {"InternalName", "SelfExtractingPatch"},
      {"LegalCopyright", "Copyright \xA9 Quandelbrook"},
      {"OriginalFilename", "SelfExtractingPatch.exe"},
      {"ProductName", "Quandelbrook 3"},
      {"ProductVersion", "3.0.0.4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UINT length = 0;
    const auto* text =
        static_cast<const char*>(Query(std::string("\\StringFileInfo\\040704E4\\") + c.name, length));
    if (text == nullptr) continue;
    // The length counts the closing NUL.
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(length, std::string(c.text).size() + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: test_release_version PROGRAM.exe\n");
    return 2;
  }
  gExePath = argv[1];
  return RUN_ALL_TESTS();
}
