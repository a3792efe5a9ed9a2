// The /LOG file against real files under Wine: what it never touches, the folders it makes, the links
// it refuses, and two processes starting one log at once (this program re-invoked as the child).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

#include "ProgramTexts.h"
#include "RunLogFile.h"
#include "wine_links.h"

namespace {

// The three bytes of the UTF-8 byte order mark. SplitLog relies on that length: it compares 3
// bytes and takes the first line from offset 3.
const char kMark[] = "\xEF\xBB\xBF";

// Shares reading, writing and deleting, so a handle that another process still has on the log does
// not stop the test from looking. When the open fails, `bytes` keeps its old content, so callers
// must check the result first.
bool Read(const std::string& path, std::string& bytes) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return true;
}

// Replaces whatever was at the path. An empty string is valid and leaves a file of zero bytes,
// which the tests use for a log that exists but was never started.
bool Put(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  const bool ok = file != INVALID_HANDLE_VALUE &&
                  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return ok;
}

// True for folders as well as files.
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string SelfPath() {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  return std::string(self, n);
}

// The lines of a log after its mark, each without its CR LF; false when the mark is missing, comes
// twice, or a line is cut.
::testing::AssertionResult SplitLog(const std::string& bytes, std::vector<std::string>& lines) {
  // An empty log fails here too: comparing fewer than three bytes with the mark is never equal.
  if (bytes.compare(0, 3, kMark) != 0) return ::testing::AssertionFailure() << "no mark at the start";
  // The search starts behind the first mark. A second one would mean that two writers each took
  // the log for a new one.
  if (bytes.find(kMark, 3) != std::string::npos) return ::testing::AssertionFailure() << "a second mark";
  lines.clear();
  // With the mark followed by "ab" and CR LF, pos is 3, end is 5, the line is "ab" and pos becomes
  // 7, the size, which ends the loop. A log holding the mark alone gives no lines and still
  // succeeds.
  for (size_t pos = 3; pos < bytes.size();) {
    const size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "a line without CR LF";
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  return ::testing::AssertionSuccess();
}

// One run's log: the program's own .exe guarded from the start, the installation once given.
void WriteOne(const std::string& log, const std::string& installDir, const std::string& message) {
  // A new object for each message, so nothing kept in memory links one line to the next; a second
  // call has to find out from the file itself that the log has been started.
  TRunLogFile file;
  file.SetPath(log);
  if (!installDir.empty()) file.SetInstallDir(installDir);
  file.Write(message);
}

class RunLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char name[MAX_PATH];
    // With 0 as its number this call also creates an empty file to reserve the name. That file has
    // to go before a folder can take the same name.
    GetTempFileNameA(temp, "log", 0, name);
    DeleteFileA(name);
    ASSERT_TRUE(CreateDirectoryA(name, nullptr));
    char longName[MAX_PATH];
    GetLongPathNameA(name, longName, MAX_PATH);
    root_ = longName;
  }
  void TearDown() override { Remove(root_); }
  // Works depth first, because a folder can be removed only once it is empty. A path that does not
  // exist is no error, and failures are passed over.
  static void Remove(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // A link is removed, never followed.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      WIN32_FIND_DATAA found;
      HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
      if (find != INVALID_HANDLE_VALUE) {
        do {
          if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0)
            Remove(path + "\\" + found.cFileName);
        } while (FindNextFileA(find, &found));
        // Closed before the folder itself is removed, since an open search can keep the folder in
        // place.
        FindClose(find);
      }
    }
    // A read-only attribute would make the deletion fail.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Removing as a folder comes first and also fits a directory link; it fails on a plain file,
    // which then goes to DeleteFileA.
    if (!RemoveDirectoryA(path.c_str())) DeleteFileA(path.c_str());
  }
  // Makes one level only, directly under root_. A folder that is already there is kept with its
  // content.
  std::string Sub(const std::string& name) const {
    const std::string path = root_ + "\\" + name;
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
  }
  std::string root_;
};

// Checks the descriptor text alone, without making a folder: it is converted to binary form and
// its entries are compared one by one with the table below, in the same order.
TEST_F(RunLog, FolderDescriptorGivesSystemAndAdministratorsAllAndUsersReadOnly) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(TRunLogFile::kFolderSecurity,
                                                                   SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the folder would take entries from above";
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr) << "a NULL DACL lets everyone in";
  // The well-known SIDs of the local system, the Administrators group and the Users group. The
  // masks are compared exactly: for Users 0x120089 | 0x1200A0 gives 0x1200A9, which holds no right
  // to write or delete.
  const struct {
    const char* sid;
    DWORD mask;
  } want[] = {
      {"S-1-5-18", FILE_ALL_ACCESS},
      {"S-1-5-32-544", FILE_ALL_ACCESS},
      {"S-1-5-32-545", FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
  };
  // Must hold before the loop, which uses the entry's index to read `want`.
  ASSERT_EQ(dacl->AceCount, 3);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    SCOPED_TRACE(want[i].sid);
    ACE_HEADER* header = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&header)));
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Both flags together pass the entry on to files and to subfolders. Equality also rules out
    // further flags, such as one that would keep the entry from applying to the folder itself.
    EXPECT_EQ(header->AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    const auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    EXPECT_EQ(ace->Mask, want[i].mask);
    char* sid = nullptr;
    // The SID lies inside the entry and has a variable length; SidStart is just its first DWORD,
    // so its address is the address of the SID.
    ASSERT_TRUE(ConvertSidToStringSidA(const_cast<DWORD*>(&ace->SidStart), &sid));
    EXPECT_STREQ(sid, want[i].sid);
    LocalFree(sid);
  }
  LocalFree(descriptor);
}

TEST_F(RunLog, MissingFoldersAreMadeAndTheLineWritten) {
  // None of the three folders between root_ and the log exists yet.
  const std::string log = root_ + "\\ProgramData\\Quandelbrook\\logs\\update.log";
  WriteOne(log, "", "Update gestartet...");
  WriteOne(log, "", "Ende mit Exit-Code 0");
  std::string bytes;
  ASSERT_TRUE(Read(log, bytes));
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitLog(bytes, lines)) << bytes;
  ASSERT_EQ(lines.size(), 2u);
  // The message starts at offset 30, behind what is put before it on each line. A shorter line
  // makes substr throw, which fails the test as well.
  EXPECT_EQ(lines[0].substr(30), "Update gestartet...");
  EXPECT_EQ(lines[1].substr(30), "Ende mit Exit-Code 0");
}

// Each case names one of the run's files: nothing is written into it, and none is made at its name.
TEST_F(RunLog, NeverTouchesTheFilesOfTheRun) {
  const std::string inst = Sub("Inst");
  const std::string package = inst + "\\" + texts::kPackageFileName;
  const std::string exchanger = inst + "\\" + texts::kExchangerFileName;
  const std::string application = inst + "\\" + texts::kApplicationExe;
  const std::string elsewhere = Sub("elsewhere");
  std::string lower = package;
  CharLowerA(&lower[0]);
  char shortInst[MAX_PATH] = "";
  GetShortPathNameA(inst.c_str(), shortInst, MAX_PATH);
  const std::string self = SelfPath();
  std::string selfBefore;
  ASSERT_TRUE(Read(self, selfBefore));

  // `packageExists` decides whether the package file is made before the write, and is therefore
  // also what Read must report afterwards. The spellings differ as text but lead to the same file:
  // Windows drops a trailing dot, for example, and resolves ".." before opening.
  const struct {
    const char* name;
    std::string log;
    bool packageExists;
  } cases[] = {
      {"the package file, not there yet", package, false},
      {"the package file in other case, not there yet", lower, false},
      {"the package file through ..", inst + "\\..\\Inst\\.\\" + texts::kPackageFileName, false},
      {"the package file through a short folder name",
       std::string(shortInst) + "\\" + texts::kPackageFileName, false},
      {"the package file with a trailing dot", package + ".", false},
      {"a stream of the package file", package + ":log", false},
      {"a folder at the package file's name", package + "\\run.log", false},
      {"the package file", package, true},
      {"the package file in other case", lower, true},
      {"the package file through a stream", package + ":log", true},
      {"the exchanger", exchanger, true},
      {"the application", application, true},
      {"the application through ..", elsewhere + "\\..\\Inst\\" + texts::kApplicationExe, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, so that a package file found after the write can only come
    // from this case. In the first round there is nothing to delete.
    DeleteFileA(package.c_str());
    ASSERT_TRUE(Put(exchanger, "tool"));
    ASSERT_TRUE(Put(application, "app"));
    if (c.packageExists) {
      ASSERT_TRUE(Put(package, "package"));
    }
    WriteOne(c.log, inst, "Update gestartet...");
    std::string bytes;
    // For the cases without a package file this shows that none was made, not even an empty one.
    EXPECT_EQ(Read(package, bytes), c.packageExists);
    if (c.packageExists) {
      EXPECT_EQ(bytes, "package");
    }
    ASSERT_TRUE(Read(exchanger, bytes));
    EXPECT_EQ(bytes, "tool");
    ASSERT_TRUE(Read(application, bytes));
    EXPECT_EQ(bytes, "app");
    // Read cannot open a folder and would report a folder at the package file's name as missing,
    // so the log inside it is looked for separately.
    EXPECT_EQ(Exists(package + "\\run.log"), false);
  }
  // A hard link elsewhere to the package file: the same file by identity (and two names).
  ASSERT_TRUE(Put(package, "package"));
  // Neither the folder nor the file name resembles the package file here, so comparing paths
  // cannot reveal the match.
  ASSERT_TRUE(CreateHardLinkA((elsewhere + "\\linked.log").c_str(), package.c_str(), nullptr));
  WriteOne(elsewhere + "\\linked.log", inst, "Update gestartet...");
  std::string bytes;
  ASSERT_TRUE(Read(package, bytes));
  EXPECT_EQ(bytes, "package");

  // The program itself, guarded before any directory is known.
  WriteOne(self, "", "Update gestartet...");
  ASSERT_TRUE(Read(self, bytes));
  // Compared as a plain truth value, so a failure does not print the whole program file.
  EXPECT_TRUE(bytes == selfBefore) << "the program changed";

  // The control: the same installation, another name, is written.
  WriteOne(inst + "\\update.log", inst, "Update gestartet...");
  // Without this control, a log that never writes anything would pass all the checks above.
  std::vector<std::string> lines;
  ASSERT_TRUE(Read(inst + "\\update.log", bytes));
  ASSERT_TRUE(SplitLog(bytes, lines));
  EXPECT_EQ(lines.size(), 1u);
}

// The target is none of the run's files and no installation is given, so a refusal here has to
// come from the link and not from the guarded names.
TEST_F(RunLog, HardLinkAtTheLogsNameIsNotWritten) {
  const std::string target = Sub("system") + "\\config.ini";
  ASSERT_TRUE(Put(target, "[keep]\r\n"));
  const std::string log = Sub("logs") + "\\update.log";
  ASSERT_TRUE(CreateHardLinkA(log.c_str(), target.c_str(), nullptr));
  WriteOne(log, "", "Update gestartet...");
  std::string bytes;
  ASSERT_TRUE(Read(target, bytes));
  EXPECT_EQ(bytes, "[keep]\r\n");
  // The control: once the link is gone, a log at the name is written.
  ASSERT_TRUE(DeleteFileA(log.c_str()));
  WriteOne(log, "", "Update gestartet...");
  ASSERT_TRUE(Read(log, bytes));
  EXPECT_EQ(bytes.compare(0, 3, kMark), 0);
  ASSERT_TRUE(Read(target, bytes));
  EXPECT_EQ(bytes, "[keep]\r\n");
}

TEST_F(RunLog, PathThroughADirectorySymlinkIsNotWritten) {
  const std::string real = Sub("real");
  const std::string link = root_ + "\\link";
  ASSERT_TRUE(wine_links::MakeDirectorySymlink(real, link));
  // An empty log lies ready behind the link, so the first write tests an existing file and the
  // second one a folder that would have to be made.
  ASSERT_TRUE(Put(real + "\\update.log", ""));
  WriteOne(link + "\\update.log", "", "Update gestartet...");
  WriteOne(link + "\\new\\update.log", "", "Update gestartet...");
  std::string bytes;
  ASSERT_TRUE(Read(real + "\\update.log", bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(Exists(real + "\\new"));
  // The control: the folder itself takes the log.
  WriteOne(real + "\\update.log", "", "Update gestartet...");
  ASSERT_TRUE(Read(real + "\\update.log", bytes));
  EXPECT_EQ(bytes.compare(0, 3, kMark), 0);
}

// A log that another program holds alone: given up within the retries, the caller goes on.
TEST_F(RunLog, LogHeldAloneByAnotherIsGivenUp) {
  const std::string log = root_ + "\\held.log";
  // Share mode 0 makes every other open of the file fail for as long as this handle lives.
  HANDLE held = CreateFileA(log.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  WriteOne(log, "", "Update gestartet...");
  // Comes after the write, so the log stays blocked throughout, and before Read, which would be
  // refused in the same way.
  CloseHandle(held);
  std::string bytes;
  ASSERT_TRUE(Read(log, bytes));
  EXPECT_EQ(bytes, "");
}

// Child processes (this program with --child=LOG) wait for one event, then each writes its lines.
TEST_F(RunLog, RunsStartingOneLogAtOnceGiveOneMarkBeforeEveryLine) {
  constexpr int kChildren = 3;
  constexpr int kRounds = 12;
  const std::string self = SelfPath();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string log = root_ + "\\shared" + std::to_string(round) + ".log";
    // Every fourth round the log is there already, empty: made by an administrator for its rights.
    if (round % 4 == 3) {
      ASSERT_TRUE(Put(log, ""));
    }
    // The process id and the round keep the event names apart from those of another test process
    // and of earlier rounds.
    const std::string gate =
        "sep-run-log-gate-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(round);
    // Manual reset: one SetEvent releases all the children, and one that starts waiting late still
    // passes.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, gate.c_str());
    ASSERT_NE(event, nullptr);
    std::vector<PROCESS_INFORMATION> children;
    std::vector<HANDLE> ready;
    for (int child = 0; child < kChildren; ++child) {
      // Has to exist before the child starts, because RunChild opens it by name and gives up with
      // code 2 if it is missing.
      ready.push_back(CreateEventA(nullptr, TRUE, FALSE, (gate + "-ready" + std::to_string(child)).c_str()));
      ASSERT_NE(ready.back(), nullptr);
      std::string command =
          "\"" + self + "\" --child=" + log + " --gate=" + gate + " --id=" + std::to_string(child);
      STARTUPINFOA startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION info{};
      ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &info));
      CloseHandle(info.hThread);
      children.push_back(info);
    }
    // All children are at the gate before it opens, so that their first lines meet.
    EXPECT_EQ(WaitForMultipleObjects(kChildren, ready.data(), TRUE, 60000), WAIT_OBJECT_0);
    SetEvent(event);
    for (const PROCESS_INFORMATION& info : children) {
      EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
      // Starts as a failure, so an exit code that cannot be read is not taken for success.
      DWORD code = 1;
      GetExitCodeProcess(info.hProcess, &code);
      EXPECT_EQ(code, 0u);
      CloseHandle(info.hProcess);
    }
    CloseHandle(event);
    for (HANDLE h : ready) CloseHandle(h);
    std::string bytes;
    ASSERT_TRUE(Read(log, bytes));
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitLog(bytes, lines));
    // 3 children with 20 lines each make 60. Fewer would mean that lines were lost or overwritten
    // by another process; the order between children is left open.
    EXPECT_EQ(lines.size(), static_cast<size_t>(kChildren * 20));
    for (const std::string& line : lines) EXPECT_EQ(line.substr(30, 6), "child ") << line;
  }
}

// Reports ready only after both events are open, then waits at the gate. Any failure returns 2,
// which the parent sees as an exit code other than 0.
int RunChild(const std::string& log, const std::string& gate, const std::string& id) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, gate.c_str());
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (gate + "-ready" + id).c_str());
  if (event == nullptr || ready == nullptr || !SetEvent(ready) ||
      WaitForSingleObject(event, 60000) != WAIT_OBJECT_0)
    return 2;
  CloseHandle(ready);
  // Each line goes through its own TRunLogFile, so the children compete for the log 20 times and
  // not just at the start.
  for (int i = 0; i < 20; ++i) WriteOne(log, "", "child " + id + " line " + std::to_string(i));
  CloseHandle(event);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string child, gate, id;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // rfind with position 0 tests for a prefix, and the number is the prefix's length: "--id=2"
    // cut at 5 leaves "2".
    if (arg.rfind("--child=", 0) == 0) child = arg.substr(8);
    if (arg.rfind("--gate=", 0) == 0) gate = arg.substr(7);
    if (arg.rfind("--id=", 0) == 0) id = arg.substr(5);
  }
  // Decided before the test framework starts. A child that ran the tests would itself start more
  // children.
  if (!child.empty()) return RunChild(child, gate, id);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
