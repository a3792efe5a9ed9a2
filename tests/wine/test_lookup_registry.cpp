// The registry object against Wine's real registry, below a key of this test process's own.
// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "OwnHandles.h"
#include "SysUtils.h"
#include "win/Registry.h"

namespace {

// The size is cast to a signed int so that tests can compare counts as a baseline plus a
// difference, such as `before + 1`.
int OwnHandleCount() {
  return static_cast<int>(OwnHandles().size());
}

// Each test gets a new `key_` below `base_`. The process ID in `base_` keeps test processes that
// run at once apart, and anything a test creates must lie below `base_` to be removed afterwards.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = "SOFTWARE\\SelfExtractingPatchTests\\registry-" + std::to_string(GetCurrentProcessId());
    key_ = base_ + "\\Extension";
    HKEY k = nullptr;
    // This call also creates the missing parent keys, so `base_` comes into being along with
    // `key_`.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // Deletes `base_` with all its subkeys and values, including keys that a test made through the
  // registry object. The shared parent key stays.
  void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, base_.c_str()); }

  // Stores exactly `data.size()` bytes and adds no terminator, so the caller decides whether one
  // is stored: "D:\\q.exe" passed as plain text writes 8 bytes without a NUL. A failed assertion
  // here ends only this helper, not the calling test.
  void Set(const char* name, DWORD type, const std::string& data) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }

  // Reads `name` through a fresh registry object as the lookup does; the error text, if any, in `error`.
  std::string Read(const std::string& key, const char* name, std::string& error) {
    // The object is local, so its destructor runs on each of the three ways out. `error` is
    // written only when an exception is caught; callers must pass it in empty.
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(key, false)) return "<absent>";
    try {
      return reg.ReadString(name);
    } catch (const ERegistryException& e) {
      error = e.Message();
      return "<error>";
    }
  }

  // Any failure to open counts as absence, a refused access included.
  bool KeyExists(const std::string& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }

  std::string base_;
  std::string key_;
};

TEST_F(RegistryTest, ReadsValuesAsText) {
  // The text ends with the opening quote; each row appends its value name and the closing quote,
  // giving for example 'Dword' in quotes.
  const std::string kInvalidType = "Ung\xFCltiger Datentyp f\xFCr '";
  struct Case {
    const char* name;
    DWORD type;
    // Rows give explicit lengths so that NULs survive: "NulInside" stores 10 characters, a NUL, 10
    // more and a final NUL, 22 bytes, and only the first 10 come back.
    std::string data;
    std::string text;
    // Empty unless `text` is "<error>". The type matters only when there is data: a zero-length
    // REG_DWORD reads as empty text, while four bytes of the same type raise the error.
    std::string error;
  } cases[] = {
      {"Sz", REG_SZ, std::string("D:\\Tools\\Q3\\Quandelbrook3.exe", 30), "D:\\Tools\\Q3\\Quandelbrook3.exe",
       ""},
      {"Expand", REG_EXPAND_SZ, std::string("%ProgramFiles%\\Q3\\Quandelbrook3.exe", 36),
       "%ProgramFiles%\\Q3\\Quandelbrook3.exe", ""},
      {"NulInside", REG_SZ, std::string("D:\\A\\q.exe\0E:\\B\\q.exe", 22), "D:\\A\\q.exe", ""},
      {"NoNul", REG_SZ, std::string("D:\\q.exe", 8), "D:\\q.exe", ""},
      {"EmptyText", REG_SZ, std::string(1, '\0'), "", ""},
      {"ZeroSz", REG_SZ, std::string(), "", ""},
      {"ZeroDword", REG_DWORD, std::string(), "", ""},
      {"ZeroBinary", REG_BINARY, std::string(), "", ""},
      {"Dword", REG_DWORD, std::string("\x2A\0\0\0", 4), "<error>", kInvalidType + "Dword'"},
      {"Binary", REG_BINARY, std::string("D:\\", 3), "<error>", kInvalidType + "Binary'"},
      {"MultiSz", REG_MULTI_SZ, std::string("D:\\q.exe\0\0", 10), "<error>", kInvalidType + "MultiSz'"},
      {"Exec", REG_DWORD, std::string("\x01\0\0\0", 4), "<error>", "Ung\xFCltiger Datentyp f\xFCr 'Exec'"},
  };
  for (const Case& c : cases) Set(c.name, c.type, c.data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(Read(key_, c.name, error), c.text);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(RegistryTest, AbsentKeyAndAbsentValue) {
  std::string error;
  EXPECT_EQ(Read(key_ + "\\Missing", "Exec", error), "<absent>");
  // A missing value in an existing key reads as empty text without an exception, unlike the
  // missing key above.
  EXPECT_EQ(Read(key_, "Exec", error), "");
  EXPECT_EQ(error, "");
}

TEST_F(RegistryTest, OpenWithoutCreateLeavesNoKey) {
  const std::string missing = key_ + "\\NotCreated";
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKey(missing, false));
  EXPECT_FALSE(KeyExists(missing));
  // Without an open key there is nothing to read.
  EXPECT_EQ(reg.ReadString("Exec"), "");
  // The same object can be used again after a failed open; now the key is created.
  EXPECT_TRUE(reg.OpenKey(missing, true));
  EXPECT_TRUE(KeyExists(missing));
}

TEST_F(RegistryTest, RootKeyCounts) {
  Set("Exec", REG_SZ, "D:\\x\\y.exe");
  TRegistry reg;  // HKEY_CURRENT_USER unless told otherwise
  // The fixture made `key_` under HKEY_LOCAL_MACHINE only, so the same path fails under the
  // default root.
  EXPECT_FALSE(reg.OpenKey(key_, false));
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(key_, false));
  EXPECT_EQ(reg.ReadString("Exec"), "D:\\x\\y.exe");
  reg.CloseKey();
  // The value still exists, so the empty result shows that the closed key is no longer read.
  EXPECT_EQ(reg.ReadString("Exec"), "");
}

TEST_F(RegistryTest, KeyClosedOnEveryPath) {
  Set("Exec", REG_BINARY, "xyz");
  Set("Text", REG_SZ, "D:\\q.exe");
  // Taken after both writes, so whatever they leave open is already part of the baseline.
  const int before = OwnHandleCount();
  ASSERT_GT(before, 0);
  {
    // The count sees an open key at all.
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(OwnHandleCount(), before + 1);
    RegCloseKey(k);
  }
  {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(key_, false));
    EXPECT_EQ(OwnHandleCount(), before + 1);
    // The binary value makes the read throw while the key is open; the count after this block
    // shows that the destructor still closes it.
    EXPECT_THROW(reg.ReadString("Exec"), ERegistryException);
  }
  EXPECT_EQ(OwnHandleCount(), before);
  {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(key_, false));
    EXPECT_EQ(reg.ReadString("Text"), "D:\\q.exe");
    // Opening again replaces the key rather than adding one.
    ASSERT_TRUE(reg.OpenKey(key_, false));
    EXPECT_EQ(OwnHandleCount(), before + 1);
    // A failed open also gives up the key held before, so the count falls back to the baseline
    // while `reg` is still alive.
    EXPECT_FALSE(reg.OpenKey(key_ + "\\Missing", false));
    EXPECT_EQ(OwnHandleCount(), before);
  }
  EXPECT_EQ(OwnHandleCount(), before);
}

// Wine enforces key security: a key whose DACL withholds KEY_SET_VALUE cannot be opened with the
// default full access, and counts as absent; asking for read access alone opens it.
TEST_F(RegistryTest, RefusedWriteAccessCountsAsAbsent) {
  // Must come before the DACL changes, because `Set` opens the key with KEY_SET_VALUE, which is
  // refused afterwards.
  Set("Exec", REG_SZ, "D:\\Q3\\Quandelbrook3.exe");
  // Everyone: KEY_ALL_ACCESS (0xF003F) less KEY_SET_VALUE (0x2).
  const char* const sddl = "D:P(A;;0xF003D;;;WD)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr));
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, WRITE_DAC, &k), ERROR_SUCCESS);
  // The result is kept and asserted only after the key and the descriptor are released, since a
  // failing assertion returns at once.
  const LONG rc = RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd);
  RegCloseKey(k);
  LocalFree(sd);
  ASSERT_EQ(rc, ERROR_SUCCESS);
  // Proves that the restriction takes effect; otherwise the "<absent>" below could not be put down
  // to refused access.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_ACCESS_DENIED);

  std::string error;
  EXPECT_EQ(Read(key_, "Exec", error), "<absent>");
  TRegistry reader(KEY_READ);
  reader.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reader.OpenKey(key_, false));
  EXPECT_EQ(reader.ReadString("Exec"), "D:\\Q3\\Quandelbrook3.exe");
}

}  // namespace
