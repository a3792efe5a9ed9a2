// The file test and the ANSI lead-byte predicate against Wine's real file system.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "SysUtils.h"
#include "win/FileUtils.h"

namespace {

TEST(FileExists, FilesOnly) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  const std::string dir = std::string(temp) + "sep-files-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  const std::string file = dir + "\\Quandelbrook3.exe";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  const std::string subdir = dir + "\\Q3";
  ASSERT_TRUE(CreateDirectoryA(subdir.c_str(), nullptr));
  const std::string hidden = dir + "\\hidden.exe";
  h = CreateFileA(hidden.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {file, true},
      {hidden, true},
      {subdir, false},
      {dir, false},
      {dir + "\\missing.exe", false},
      {dir + "\\missing\\Quandelbrook3.exe", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(c.path), c.exists);
  }

  SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(hidden.c_str());
  DeleteFileA(file.c_str());
  RemoveDirectoryA(subdir.c_str());
  RemoveDirectoryA(dir.c_str());
}

TEST(AnsiLeadByte, SingleByteCodePage) {
  // The sessions run with code page 1252, which has no lead bytes; the path rules then cut at every
  // backslash and colon.
  ASSERT_EQ(GetACP(), 1252u);
  for (int c = 0; c < 256; ++c) EXPECT_FALSE(AnsiLeadByte(static_cast<unsigned char>(c))) << c;
  EXPECT_EQ(ExtractFileDir("D:\\Q\x95\\x.exe", AnsiLeadByte), "D:\\Q\x95\\");
}

}  // namespace

namespace {

// Run with a Japanese locale (code page 932) by its own CTest entry.
TEST(AnsiLeadByte, DoubleByteCodePage) {
  ASSERT_EQ(GetACP(), 932u);
  EXPECT_TRUE(AnsiLeadByte(0x81));
  EXPECT_TRUE(AnsiLeadByte(0x95));
  EXPECT_TRUE(AnsiLeadByte(0xE0));
  EXPECT_FALSE(AnsiLeadByte('\\'));
  EXPECT_FALSE(AnsiLeadByte('A'));
  EXPECT_FALSE(AnsiLeadByte(0xA1));  // a single-byte katakana
  // 0x95 0x5C is one character: its trail byte is no separator and no ending backslash.
  EXPECT_EQ(ExtractFileDir("D:\\Q\x95\\x.exe", AnsiLeadByte), "D:\\");
  EXPECT_EQ(JoinPath("D:\\\x95\\", "f.x", AnsiLeadByte), "D:\\\x95\\\\f.x");
}

}  // namespace
