// CreateProcessAndWait and GetLastErrorText against real processes, with the stand-in exchanger
// (standin-exchanger.exe, built beside this program) as the started tool.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "OwnHandles.h"
#include "ProgramTexts.h"
#include "SysUtils.h"
#include "UnitUtils.h"

namespace {

std::string OwnFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

void WriteText(const std::string& path, const std::string& text) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
  ASSERT_EQ(written, text.size());
}

bool ReadText(const std::string& path, std::string& text) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD got = 0;
  text.clear();
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(f);
  return true;
}

void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir + "*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(dir + name + "\\");
      else
        DeleteFileA((dir + name).c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  RemoveDirectoryA(dir.c_str());
}

std::set<HANDLE> OpenHandles() {
  std::set<HANDLE> handles = OwnHandles();
  EXPECT_FALSE(handles.empty());
  return handles;
}

// The object type's name ("Process", "Thread", "Event", ...) of a handle.
std::string TypeOf(HANDLE handle) {
  using Query = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  const ULONG kObjectTypeInformation = 2;
  alignas(8) char buffer[1024];
  ULONG needed = 0;
  if (query(handle, kObjectTypeInformation, buffer, sizeof buffer, &needed) != 0) return "?";
  const USHORT bytes = *reinterpret_cast<const USHORT*>(buffer);
  const wchar_t* name = *reinterpret_cast<wchar_t* const*>(buffer + sizeof(ULONG_PTR));
  std::string narrow;
  for (USHORT i = 0; i < bytes / 2; ++i) narrow += static_cast<char>(name[i]);
  return narrow;
}

// Process and thread handles opened since `before`. Counting all new handles would not do: Wine's
// WaitForInputIdle leaves an event handle open on every call.
std::vector<std::string> ProcessOrThreadHandlesSince(const std::set<HANDLE>& before) {
  std::vector<std::string> left;
  for (HANDLE h : OpenHandles()) {
    if (before.count(h)) continue;
    const std::string type = TypeOf(h);
    if (type == "Process" || type == "Thread") left.push_back(type);
  }
  return left;
}

// The system's text for `code` as it comes, through another form of the call than the one tested.
std::string RawSystemText(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      code, LANG_USER_DEFAULT, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result(text ? text : "", n);
  LocalFree(text);
  return result;
}

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "sep-launch-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++serial) + "\\";
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
  }
  void TearDown() override { RemoveTree(dir_); }

  // Copies the stand-in to dir_ + relative (folders made as needed) and gives it `config`.
  std::string PlaceTool(const std::string& relative, const std::string& config = "") {
    const std::string path = dir_ + relative;
    for (size_t i = dir_.size(); (i = path.find('\\', i)) != std::string::npos; ++i)
      CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    EXPECT_TRUE(CopyFileA((OwnFolder() + "standin-exchanger.exe").c_str(), path.c_str(), FALSE)) << path;
    if (!config.empty()) WriteText(Folder(path) + "exchanger-config.txt", config);
    return path;
  }
  static std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }

  // The stand-in's record beside `tool` as key -> value; empty when there is none.
  static std::map<std::string, std::string> Record(const std::string& tool) {
    std::map<std::string, std::string> record;
    std::string text;
    if (!ReadText(Folder(tool) + "exchanger-record.txt", text)) return record;
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
      const std::string line = text.substr(begin, end - begin);
      const size_t eq = line.find('=');
      if (eq != std::string::npos) record[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return record;
  }

  std::string dir_;
};

// The handle check sees what it must: a process handle with no right but SYNCHRONIZE.
TEST(HandleCheck, SeesAProcessHandleLeftOpen) {
  const std::set<HANDLE> before = OpenHandles();
  HANDLE self = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(ProcessOrThreadHandlesSince(before), std::vector<std::string>{"Process"});
  CloseHandle(self);
  EXPECT_TRUE(ProcessOrThreadHandlesSince(before).empty());
}

TEST_F(Launch, MissingCommandFailsWithTheSystemTextAndLeavesNoHandle) {
  struct Case {
    const char* relative;
    const char* parameters;
  } cases[] = {
      {"QBExeExchange.exe", ""},
      {"no such folder\\QBExeExchange.exe", "-x y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    const std::string command = dir_ + c.relative;
    // What the system itself says when asked to start that command (Wine says "file not found" for
    // a missing folder too).
    std::string commandLine = "\"" + command + "\" " + c.parameters;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    SetLastError(0xdeadbeef);
    ASSERT_FALSE(
        CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    const DWORD code = GetLastError();
    EXPECT_TRUE(code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) << code;
    const std::string raw = RawSystemText(code);
    ASSERT_GT(raw.size(), 2u);
    ASSERT_EQ(raw.substr(raw.size() - 2), "\r\n");

    const std::set<HANDLE> before = OpenHandles();
    std::string message;
    SetLastError(0xdeadbeef);  // a stale code would give no text at all
    try {
      CreateProcessAndWait(command, c.parameters);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      message = e.Message();
    }
    EXPECT_TRUE(ProcessOrThreadHandlesSince(before).empty());
    const std::string prefix = "CreateProcessAndWait(" + command + "," + c.parameters + "): ";
    ASSERT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_EQ(message.substr(prefix.size()), raw.substr(0, raw.size() - 2));
  }
}

TEST_F(Launch, ToolsThatEndReturnNormallyWithNothingLeftOpen) {
  struct Case {
    const char* config;
    const char* parameters;
    const char* package;  // nullptr: none beside the tool
    const char* packageSize;
    const char* packageSha256;
    const char* exitCode;
  } cases[] = {
      {"", "", nullptr, "missing", "missing", "0"},
      {"exit=3", "", "abc", "3", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "3"},
      {"sleep_ms=0\r\nexit=0", "-q \"y z\"", "", "0",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    const std::string tool = PlaceTool("t" + std::to_string(++n) + "\\QBExeExchange.exe", c.config);
    if (c.package) WriteText(Folder(tool) + texts::kPackageFileName, c.package);
    const std::set<HANDLE> before = OpenHandles();
    EXPECT_NO_THROW(CreateProcessAndWait(tool, c.parameters));
    EXPECT_TRUE(ProcessOrThreadHandlesSince(before).empty());
    auto record = Record(tool);
    EXPECT_EQ(record["command_line"], "\"" + tool + "\" " + c.parameters);
    EXPECT_EQ(record["package_size"], c.packageSize);
    EXPECT_EQ(record["package_sha256"], c.packageSha256);
    EXPECT_EQ(record["ended_exit_code"], c.exitCode);
  }
}

// A tool that dies of an access violation is a failed launch with its exception code, and leaves no
// handle open; its record shows that it ran to the crash and no further.
TEST_F(Launch, ToolThatCrashesIsAnErrorWithItsExceptionCode) {
  const std::string tool = PlaceTool("QBExeExchange.exe", "crash=1");
  const std::set<HANDLE> before = OpenHandles();
  std::string message;
  try {
    CreateProcessAndWait(tool, "");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, FormatText(texts::kLaunchCrashed, {texts::kExchangerFileName, "0xC0000005"}));
  EXPECT_TRUE(ProcessOrThreadHandlesSince(before).empty());
  auto record = Record(tool);
  EXPECT_EQ(record["command_line"], "\"" + tool + "\" ");
  EXPECT_EQ(record.count("ended_exit_code"), 0u);
}

// The stand-in really ends with the configured code, so the case above returning normally means something.
TEST_F(Launch, StandInEndsWithTheConfiguredCode) {
  const std::string tool = PlaceTool("QBExeExchange.exe", "exit=3");
  std::string commandLine = "\"" + tool + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(
      CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(Launch, PathWithBlanksStartsExactlyThatProgram) {
  const std::string tool = PlaceTool("a b\\QBExeExchange.exe");
  // Where an unquoted command line would lead.
  const std::string decoy = PlaceTool("a.exe");
  PlaceTool("a");
  ASSERT_NO_THROW(CreateProcessAndWait(tool, ""));
  EXPECT_EQ(Record(tool)["command_line"], "\"" + tool + "\" ");
  EXPECT_TRUE(Record(decoy).empty());

  // The decoy is a real trap: the same path unquoted starts it.
  std::string unquoted = tool + " ";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &unquoted[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(Record(decoy)["command_line"], unquoted);
}

TEST_F(Launch, StartedProgramSeesTheStartersCurrentDirectory) {
  const std::string tool = PlaceTool("tool\\QBExeExchange.exe");
  const std::string starterDir = dir_ + "starter";
  ASSERT_TRUE(CreateDirectoryA(starterDir.c_str(), nullptr));
  char saved[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryA(starterDir.c_str()));
  EXPECT_NO_THROW(CreateProcessAndWait(tool, ""));
  SetCurrentDirectoryA(saved);
  EXPECT_EQ(Record(tool)["current_directory"], starterDir);
}

TEST_F(Launch, ReturnsOnlyOnceTheToolHasEnded) {
  const std::string tool = PlaceTool("QBExeExchange.exe", "sleep_ms=500 exit=1");
  EXPECT_NO_THROW(CreateProcessAndWait(tool, ""));
  // Written by the tool after its sleep, just before it ends.
  EXPECT_EQ(Record(tool)["ended_exit_code"], "1");
}

TEST(GetLastErrorText, SystemTexts) {
  struct Case {
    DWORD code;
    const char* mustHold;  // nullptr: the text must be empty
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ""},
      {ERROR_BAD_EXE_FORMAT, "%1"},    // an insert sequence, and under German texts a byte above 127
      {ERROR_MR_MID_NOT_FOUND, "%2"},  // two of them
      {0x2FFFFFFF, nullptr},           // no text for this code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SetLastError(c.code);
    const std::string text = GetLastErrorText();
    if (!c.mustHold) {
      EXPECT_EQ(text, "");
      continue;
    }
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find(c.mustHold), std::string::npos) << text;
    EXPECT_GT(static_cast<unsigned char>(text.front()), 32);
    EXPECT_GT(static_cast<unsigned char>(text.back()), 32);
    const std::string raw = RawSystemText(c.code);
    ASSERT_EQ(raw.substr(raw.size() - 2), "\r\n");
    EXPECT_EQ(text, raw.substr(0, raw.size() - 2));
  }
}

}  // namespace
