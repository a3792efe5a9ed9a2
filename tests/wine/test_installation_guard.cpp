// The elevated run's hold on the installation under Wine: real descriptors read into the decision's
// form, and real folders and files checked and held. Wine stores no DACL (it makes one from the Unix
// mode), so the descriptors of the conversion are built from their text form; real Windows ACLs,
// inheritance, owners and groups are the host table's.
#include <gtest/gtest.h>
#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>

#include <string>
#include <vector>

#include "InstallationGuard.h"
#include "ProgramTexts.h"
#include "SysUtils.h"
#include "wine_files.h"
#include "wine_links.h"

namespace {

constexpr char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The owner and DACL of a descriptor, as GetSecurityInfo gives them to the run: no DACL for a NULL one.
bool ReadDescriptor(PSECURITY_DESCRIPTOR descriptor, TObjectSecurity& object) {
  PSID owner = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || owner == nullptr)
    return false;
  ReadSecurity(owner, present ? dacl : nullptr, object);
  return true;
}

// The descriptor of `sddl`, read as the run reads a real one.
::testing::AssertionResult Read(const char* sddl, TObjectSecurity& object) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
    return ::testing::AssertionFailure() << "not a descriptor: " << sddl << ", error " << GetLastError();
  const bool read = ReadDescriptor(descriptor, object);
  LocalFree(descriptor);
  if (!read) return ::testing::AssertionFailure() << "not read: " << sddl;
  return ::testing::AssertionSuccess();
}

std::string Entries(const TObjectSecurity& object) {
  std::string text;
  for (const TAccessEntry& e : object.Dacl) {
    char line[200];
    wsprintfA(line, "%s %s %02x %08lx\n", e.Deny ? "deny" : "allow", e.Sid.c_str(), e.Flags,
              static_cast<unsigned long>(e.Mask));
    text += line;
  }
  return text;
}

// Each entry comes over with its kind, its flags, its mask as stored (generic rights too) and its SID in
// text form, in the DACL's order; the owner too.
TEST(DescriptorConversion, ProgramFilesAsWindowsShipsIt) {
  TObjectSecurity object;
  ASSERT_TRUE(
      Read("O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
           "G:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
           "D:PAI(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
           "(A;CIIO;GA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
           "(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
           "(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)",
           object));
  EXPECT_EQ(object.Owner, kTrustedInstaller);
  EXPECT_FALSE(object.NullDacl);
  EXPECT_EQ(Entries(object), std::string("allow ") + kTrustedInstaller + " 00 001f01ff\n" + "allow " +
                                 kTrustedInstaller + " 0a 10000000\n" +
                                 "allow S-1-5-18 00 001301bf\n"
                                 "allow S-1-5-18 0b 10000000\n"
                                 "allow S-1-5-32-544 00 001301bf\n"
                                 "allow S-1-5-32-544 0b 10000000\n"
                                 "allow S-1-5-32-545 00 001200a9\n"
                                 "allow S-1-5-32-545 0b a0000000\n"
                                 "allow S-1-3-0 0b 10000000\n");
  object.Folder = true;
  EXPECT_EQ(DecideTrust(object, "S-1-5-21-0-0-0-1000").Verdict, TTrustVerdict::Trusted);
}

TEST(DescriptorConversion, DenyEntriesAndInheritedFlags) {
  TObjectSecurity object;
  ASSERT_TRUE(
      Read("O:BAD:(D;OICI;0xd0046;;;BU)(A;OICIID;0x1301bf;;;BU)(A;ID;FA;;;S-1-5-21-1-2-3-1001)", object));
  EXPECT_EQ(object.Owner, "S-1-5-32-544");
  EXPECT_EQ(Entries(object),
            "deny S-1-5-32-545 03 000d0046\n"
            "allow S-1-5-32-545 13 001301bf\n"
            "allow S-1-5-21-1-2-3-1001 10 001f01ff\n");
  const TTrustDecision decision = DecideTrust(object, "S-1-5-21-0-0-0-1000");
  EXPECT_EQ(decision.Verdict, TTrustVerdict::UntrustedRight);
  EXPECT_EQ(decision.Principal, "S-1-5-21-1-2-3-1001");
}

// No DACL (every right to everyone), and a DACL without entries (none to anyone but the owner).
TEST(DescriptorConversion, NullAndEmptyDacl) {
  TObjectSecurity object;
  // Built by hand: Wine's reading of "D:NO_ACCESS_CONTROL" gives an empty DACL, not a NULL one.
  SECURITY_DESCRIPTOR null;
  PSID system = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-18", &system));
  ASSERT_TRUE(InitializeSecurityDescriptor(&null, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&null, system, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&null, TRUE, nullptr, FALSE));
  EXPECT_TRUE(ReadDescriptor(&null, object));
  LocalFree(system);
  EXPECT_EQ(object.Owner, "S-1-5-18");
  EXPECT_TRUE(object.NullDacl);
  EXPECT_EQ(DecideTrust(object, "").Verdict, TTrustVerdict::NullDacl);
  ASSERT_TRUE(Read("O:SY", object));
  EXPECT_TRUE(object.NullDacl) << "a descriptor without a DACL";
  ASSERT_TRUE(Read("O:SYD:", object));
  EXPECT_FALSE(object.NullDacl);
  EXPECT_TRUE(object.Dacl.empty());
  EXPECT_EQ(DecideTrust(object, "").Verdict, TTrustVerdict::Trusted);
  EXPECT_FALSE(Read("D:(A;;FA;;;WD)", object)) << "a descriptor without an owner";
}

// A folder of its own with an exchanger in it, removed at the end.
class Guarded : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::string(temp) + "sep-guard-" + std::to_string(GetCurrentProcessId()) + "-" + info->name();
    dir_ = root_ + "\\inst";
    exchanger_ = dir_ + "\\" + texts::kExchangerFileName;
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
    ASSERT_TRUE(WriteExchanger(exchanger_));
    ASSERT_TRUE(SetEveryoneMayWrite(dir_, false));
  }
  void TearDown() override {
    guard_.Release();
    DeleteFileA((dir_ + "x\\" + texts::kExchangerFileName).c_str());
    RemoveDirectoryA((dir_ + "x").c_str());
    DeleteFileA(exchanger_.c_str());
    RemoveDirectoryA(dir_.c_str());
    RemoveDirectoryA((root_ + "\\link").c_str());
    DeleteFileA((root_ + "\\link").c_str());
    RemoveDirectoryA(root_.c_str());
  }
  static bool WriteExchanger(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, "MZ", 2, &written, nullptr);
    CloseHandle(file);
    return ok;
  }

  std::string root_, dir_, exchanger_;
  TInstallationGuard guard_;
};

// Mode 0755, owned by the run's own user: trusted, and held as it was checked until released. While
// held, the folder cannot be renamed and the exchanger cannot be opened for writing or deleted; reading
// it, as the start of a program does, still works.
TEST_F(Guarded, TrustedFolderIsHeldUntilReleased) {
  EXPECT_EQ(guard_.Check(dir_, exchanger_), "");
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(MoveFileA(dir_.c_str(), (dir_ + "x").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE writer =
      CreateFileA(exchanger_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(DeleteFileA(exchanger_.c_str()));
  HANDLE reader = CreateFileA(exchanger_.c_str(), GENERIC_READ | GENERIC_EXECUTE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  // New files may still be made in the folder: the package file is one.
  const std::string inside = dir_ + "\\new.qbz";
  HANDLE created = CreateFileA(inside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_NE(created, INVALID_HANDLE_VALUE);
  CloseHandle(created);
  DeleteFileA(inside.c_str());

  guard_.Release();
  EXPECT_TRUE(MoveFileA(dir_.c_str(), (dir_ + "x").c_str()));
  EXPECT_TRUE(MoveFileA((dir_ + "x").c_str(), dir_.c_str()));
}

TEST_F(Guarded, WorldWritableFolderIsRefused) {
  ASSERT_TRUE(SetEveryoneMayWrite(dir_));
  // Everyone gets 0x1301ff from mode 0777: add file, add subfolder, delete child, delete.
  EXPECT_EQ(guard_.Check(dir_, exchanger_),
            FormatText(texts::kTrustRight, {dir_, "S-1-1-0", "0x00010046", ""}));
  // With a trailing backslash, as the registry's directory comes.
  EXPECT_EQ(guard_.Check(dir_ + "\\", exchanger_),
            FormatText(texts::kTrustRight, {dir_ + "\\", "S-1-1-0", "0x00010046", ""}));
  ASSERT_TRUE(SetEveryoneMayWrite(dir_, false));
  EXPECT_EQ(guard_.Check(dir_ + "\\", exchanger_), "");
}

TEST_F(Guarded, WorldWritableExchangerIsRefused) {
  ASSERT_TRUE(SetEveryoneMayWrite(exchanger_));
  EXPECT_EQ(guard_.Check(dir_, exchanger_),
            FormatText(texts::kTrustRight, {exchanger_, "S-1-1-0", "0x00010046", ""}));
}

// A missing exchanger or folder is for the steps after this one to report.
TEST_F(Guarded, WhatIsNotThereIsLeftToTheLaterSteps) {
  EXPECT_EQ(guard_.Check(dir_, dir_ + "\\missing.exe"), "");
  EXPECT_EQ(guard_.Check(root_ + "\\missing", root_ + "\\missing\\x.exe"), "");
}

// A file that someone else holds open for writing cannot be held as checked: refused with the system's
// text.
TEST_F(Guarded, ExchangerOpenForWritingIsRefused) {
  HANDLE writer = CreateFileA(exchanger_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const std::string refusal = guard_.Check(dir_, exchanger_);
  CloseHandle(writer);
  const std::string head = FormatText(texts::kTrustUnreadable, {exchanger_, ""});
  EXPECT_EQ(refusal.compare(0, head.size(), head), 0) << refusal;
  EXPECT_GT(refusal.size(), head.size()) << "no system text";
}

// A folder that is a directory symlink: refused, whether named with a trailing backslash or not.
TEST_F(Guarded, DirectorySymlinkIsRefused) {
  const std::string link = root_ + "\\link";
  ASSERT_TRUE(wine_links::MakeDirectorySymlink(dir_, link));
  const std::string exchanger = link + "\\" + texts::kExchangerFileName;
  EXPECT_EQ(guard_.Check(link, exchanger), FormatText(texts::kTrustReparsePoint, {link}));
  EXPECT_EQ(guard_.Check(link + "\\", exchanger), FormatText(texts::kTrustReparsePoint, {link + "\\"}));
  EXPECT_EQ(guard_.Check(dir_, exchanger_), "") << "the folder it leads to is trusted";
}

}  // namespace
