// The package read from the program's own file: a file cut short after the start (from the Unix side,
// which Wine's share modes do not stop) is the run's error line, with the code of a package that
// cannot be had in the log, no package file and no exchanger started; the window stays usable.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "LibTexts.h"
#include "ProgramTexts.h"
#include "RunOutcome.h"
#include "driver/Driver.h"
#include "driver/Setup.h"
#include "win/Handles.h"

namespace {

using namespace e2e;

// Wine's own converter to the Unix name, which the Unix tool is given.
std::string UnixPath(const std::string& path) {
  using TConvert = char*(CDECL*)(LPCWSTR);
  auto convert = reinterpret_cast<TConvert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return "";
  wchar_t wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0) return "";
  char* unix = convert(wide);
  if (unix == nullptr) return "";
  const std::string result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// Cuts the file at `path` to `size` bytes with the Unix tool, past every Windows share mode.
::testing::AssertionResult CutShort(const std::string& path, long long size) {
  const std::string unix = UnixPath(path);
  if (unix.empty()) return ::testing::AssertionFailure() << "no Unix name for " << path;
  std::string command = "/usr/bin/truncate -s " + std::to_string(size) + " \"" + unix + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA("Z:\\usr\\bin\\truncate", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return ::testing::AssertionFailure() << "truncate did not start: " << GetLastError();
  THandle process(info.hProcess);
  THandle thread(info.hThread);
  // The handle of a Unix process may signal before it has done its work: the file's size tells.
  for (DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(10)) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeHigh == 0 &&
        data.nFileSizeLow == size)
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << path << " was not cut to " << size << " bytes";
}

long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

TEST(PayloadFile, CutShortAfterTheStartIsTheErrorLine) {
  TempFolder temp;
  const Installation inst(temp.Sub("inst"));
  const std::string exe = temp.Sub("bin") + "\\SelfExtractingPatch.exe";
  ASSERT_TRUE(CopyFileA(Setting("program").c_str(), exe.c_str(), FALSE));
  const std::string logFile = temp.Path() + "\\run.log";

  Program program;
  StartOptions options;
  options.arguments = "/DIR=\"" + inst.Folder() + "\" /LOG=\"" + logFile + "\"";
  ASSERT_TRUE(program.Start(exe, options));
  HWND main = nullptr;
  ASSERT_TRUE(program.WaitMain(main));
  ASSERT_TRUE(WaitText(Child(main, "Edit"), inst.Folder()));
  // Inside the package: its second half is gone from the file that the program keeps open.
  std::string package;
  ASSERT_TRUE(ReadWholeFile(Setting("package"), package));
  ASSERT_TRUE(CutShort(exe, FileSize(exe) - static_cast<long long>(package.size()) / 2));

  ASSERT_TRUE(SendClick(Child(main, "Button"), 60000)) << "the run did not return";
  EXPECT_EQ(TextOf(Child(main, "Static", 2)), std::string(texts::kUpdateStarted) + "\r\n" +
                                                  texts::kUpdateErrorBegin + libtexts::kReadError +
                                                  texts::kUpdateErrorEnd);
  EXPECT_EQ(TextOf(Child(main, "Button")), texts::kRunCaption);
  EXPECT_FALSE(FileExists(inst.PackagePath())) << "a partial package was left";
  EXPECT_EQ(inst.Starts(), 0);
  PostMessageA(main, WM_CLOSE, 0, 0);
  DWORD code = 1;
  ASSERT_TRUE(program.WaitExit(code));
  EXPECT_EQ(code, 0u);

  std::string log;
  ASSERT_TRUE(ReadWholeFile(logFile, log));
  const std::string last =
      "Ende mit Exit-Code " + std::to_string(static_cast<unsigned>(TExitCode::PackageDamaged)) + "\r\n";
  EXPECT_TRUE(log.size() >= last.size() && log.compare(log.size() - last.size(), last.size(), last) == 0)
      << log;
}

// A whole update with the window, then one with /S, each writing the package byte for byte and
// starting the exchanger once; the package may be of any size the build accepts (payload-variants.sh
// runs this with one of 64 MiB and, by hand, of 1 GiB).
TEST(PayloadFile, WholeRunWithTheWindowAndUnattended) {
  TempFolder temp;
  const Installation inst(temp.Sub("inst"));
  {
    Program program;
    StartOptions options;
    options.arguments = "/DIR=\"" + inst.Folder() + "\"";
    ASSERT_TRUE(program.Start(Setting("program"), options));
    HWND main = nullptr;
    ASSERT_TRUE(program.WaitMain(main));
    ASSERT_TRUE(WaitText(Child(main, "Edit"), inst.Folder()));
    ASSERT_TRUE(SendClick(Child(main, "Button"), 600000)) << "the run did not return";
    EXPECT_EQ(TextOf(Child(main, "Static", 2)), std::string(texts::kUpdateStarted) + "\r\n" +
                                                    texts::kFilesExtracted + "\r\n" +
                                                    texts::kExchangeStarted + "\r\n" + texts::kFinished);
    EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
    EXPECT_EQ(inst.Starts(), 1);
    PostMessageA(main, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(program.WaitExit(code));
    EXPECT_EQ(code, 0u);
  }
  // A second installation: the first one is updated now, and a run there would have nothing to do.
  const Installation other(temp.Sub("other"));
  Program silent;
  StartOptions options;
  options.arguments = "/S /DIR=\"" + other.Folder() + "\"";
  ASSERT_TRUE(silent.Start(Setting("program"), options));
  DWORD code = 1;
  ASSERT_TRUE(silent.WaitExit(code, 600000));
  EXPECT_EQ(code, static_cast<DWORD>(TExitCode::Success));
  EXPECT_TRUE(HoldsThePackage(other.PackagePath()));
  EXPECT_EQ(other.Starts(), 1);
}

}  // namespace
