// The system's SHA-256 as the exchangers and the program get it: bcrypt.dll loaded on first use.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "win/Sha256Cng.h"

TEST(Sha256Cng, KnownDigestsFromTheSystem) {
  // Loaded by the call, not at start: no import of it that the DLL search could resolve elsewhere.
  EXPECT_EQ(GetModuleHandleA("bcrypt.dll"), nullptr);
  EXPECT_EQ(Sha256CngHex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256CngHex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Two blocks, the padding in the second: more than one compression round through the provider.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Sha256CngHex(two.data(), two.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // Kept for the rest of the process (a second run pays no second load), and the system folder's own.
  const HMODULE loaded = GetModuleHandleA("bcrypt.dll");
  ASSERT_NE(loaded, nullptr);
  char path[MAX_PATH] = "", system[MAX_PATH] = "";
  ASSERT_NE(GetModuleFileNameA(loaded, path, MAX_PATH), 0u);
  ASSERT_NE(GetSystemDirectoryA(system, MAX_PATH), 0u);
  EXPECT_EQ(_stricmp(path, (std::string(system) + "\\bcrypt.dll").c_str()), 0) << path;
}
