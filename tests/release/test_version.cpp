// The built program's version resource, read back the way Explorer's properties read it: through
// GetFileVersionInfoA and VerQueryValueA on the .exe given on the command line. The versions it names
// are the defaults' committed values unless the command line gives a build's other two; the source
// revision is the one in the file that the build wrote (generated/revision.h.txt), when given.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* gExePath = nullptr;
std::string gFrom = "3.0.0.3", gTo = "3.0.0.4";
std::string gRevision;  // empty: any commit id, "-dirty" or not

// "a.b.c.d" as the fixed part's two words, a.b and c.d; all zero for another form.
void VersionWords(const std::string& version, DWORD& ms, DWORD& ls) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char end = 0;
  if (std::sscanf(version.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4) a = b = c = d = 0;
  ms = (a << 16) | b;
  ls = (c << 16) | d;
}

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

TEST_F(VersionInfo, FixedPartNamesTheNewVersionOfAnApplication) {
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query("\\", length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  DWORD ms = 0, ls = 0;
  VersionWords(gTo, ms, ls);
  ASSERT_NE(ms | ls, 0u) << "not a version: " << gTo;
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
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
  const std::string description = "Update f\xFCr Quandelbrook " + gFrom + " auf " + gTo;
  const Case cases[] = {
      {"CompanyName", "Quandelbrook"},
      {"FileDescription", description.c_str()},
      {"FileVersion", gTo.c_str()},
      {"InternalName", "SelfExtractingPatch"},
      {"LegalCopyright", "Copyright \xA9 Quandelbrook"},
      {"OriginalFilename", "SelfExtractingPatch.exe"},
      {"ProductName", "Quandelbrook 3"},
      {"ProductVersion", gTo.c_str()},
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

// The commit the build was made from, so that the deployment team can tie an .exe to its sources.
TEST_F(VersionInfo, SourceRevisionNamesTheCommit) {
  UINT length = 0;
  const auto* text = static_cast<const char*>(Query("\\StringFileInfo\\040704E4\\SourceRevision", length));
  ASSERT_NE(text, nullptr);
  const std::string revision(text);
  EXPECT_EQ(length, revision.size() + 1);
  if (!gRevision.empty()) {
    EXPECT_EQ(revision, gRevision);
  } else {
    const std::string commit = revision.substr(0, revision.find('-'));
    EXPECT_EQ(commit.size(), 40u) << revision;
    EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), std::string::npos) << revision;
    EXPECT_TRUE(revision.size() == 40 || revision.substr(40) == "-dirty") << revision;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2 && argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: test_release_version PROGRAM.exe [FROM-VERSION TO-VERSION [REVISION-FILE]]\n");
    return 2;
  }
  gExePath = argv[1];
  if (argc >= 4) {
    gFrom = argv[2];
    gTo = argv[3];
  }
  if (argc == 5) {
    std::ifstream in(argv[4]);
    if (!std::getline(in, gRevision) || gRevision.empty()) {
      std::fprintf(stderr, "test_release_version: no revision in %s\n", argv[4]);
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
