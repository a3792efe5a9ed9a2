// The update run of the real program, driven from outside against a demo installation with the
// stand-in exchanger: success, retry after a failure, input queued while a run blocks the window, and a
// package file that cannot be replaced.
#include <gtest/gtest.h>
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LibTexts.h"
#include "ProgramTexts.h"
#include "SysUtils.h"
#include "driver/Driver.h"
#include "driver/Setup.h"
#include "win/Handles.h"
#include "win/Sha256Cng.h"

namespace {

using namespace e2e;

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += (all.empty() ? "" : "\r\n") + line;
  return all;
}

// The log of one run that succeeded: the closing message stands behind an empty line.
std::string RunSucceeded() {
  return Lines({texts::kUpdateStarted, texts::kFilesExtracted, texts::kExchangeStarted, texts::kFinished});
}

// Where `log` has `head`, then a system text and the closing parenthesis: that system text.
::testing::AssertionResult SystemTextAfter(const std::string& log, const std::string& head,
                                           std::string& text) {
  if (log.compare(0, head.size(), head) != 0 || log.size() <= head.size() ||
      log.compare(log.size() - 1, 1, texts::kUpdateErrorEnd) != 0)
    return ::testing::AssertionFailure()
           << "the log is '" << Escaped(log) << "', wanted '" << Escaped(head) << "', a system text and ')'";
  text = log.substr(head.size(), log.size() - head.size() - 1);
  // The system's wording is Wine's own; its form is the program's: not empty, trimmed.
  if (text.empty() || static_cast<unsigned char>(text.front()) <= 32 ||
      static_cast<unsigned char>(text.back()) <= 32)
    return ::testing::AssertionFailure()
           << "the system's text '" << Escaped(text) << "' is empty or untrimmed";
  return ::testing::AssertionSuccess();
}

std::string PackageSha() {
  std::string package;
  if (!ReadWholeFile(Setting("package"), package)) return "";
  return Sha256CngHex(package.data(), package.size());
}

// The program started against `installation`, registered as its installer would, up and showing it.
class UpdateRun : public ::testing::Test {
 protected:
  void Start(const Installation& installation, const StartOptions& options = {}) {
    ASSERT_TRUE(lookup_.SetInstallFolder(installation.Folder()));
    ASSERT_TRUE(program_.Start(Setting("program"), options));
    ASSERT_TRUE(program_.WaitMain(main_));
    field_ = Child(main_, "Edit");
    button_ = Child(main_, "Button");
    log_ = Child(main_, "Static", 2);
    ASSERT_TRUE(field_ && button_ && log_);
    ASSERT_TRUE(WaitText(field_, installation.Folder() + "\\"));
  }
  // A press of the button, sent: returns once the run has.
  void Press() { ASSERT_TRUE(SendClick(button_, 60000)) << "the run did not return"; }
  void PressToCloseAndExpectExit() {
    PostClick(button_);
    DWORD code = 1;
    ASSERT_TRUE(program_.WaitExit(code));
    EXPECT_EQ(code, 0u);
  }
  void CloseAndExpectExit() {
    PostMessageA(main_, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(program_.WaitExit(code));
    EXPECT_EQ(code, 0u);
  }

  TempFolder temp_;
  LookupValue lookup_;
  Program program_;
  HWND main_ = nullptr, field_ = nullptr, button_ = nullptr, log_ = nullptr;
};

// A run that succeeds with a tool that ends with exit code 3 (it still counts): the five-line log and
// the close caption; the tool found the whole package beside it, was started by its quoted path and one
// blank (the directory's own backslash doubles nothing) in the program's current directory; the next
// press ends the program.
TEST_F(UpdateRun, Succeeds) {
  const Installation inst(temp_.Sub("inst"), true, "exit=3");
  const std::string cwd = temp_.Sub("cwd");
  ASSERT_NO_FATAL_FAILURE(Start(inst, StartOptions{"", cwd, -1}));
  ASSERT_NO_FATAL_FAILURE(Press());
  EXPECT_EQ(TextOf(log_), RunSucceeded());
  EXPECT_EQ(TextOf(button_), texts::kCloseCaption);
  EXPECT_TRUE(IsWindowEnabled(button_));
  EXPECT_TRUE(IsWindowVisible(main_));
  ASSERT_NO_FATAL_FAILURE(PressToCloseAndExpectExit());

  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  auto record = inst.Record();
  std::string package;
  ASSERT_TRUE(ReadWholeFile(Setting("package"), package));
  EXPECT_EQ(record["package_size"], std::to_string(package.size()));
  EXPECT_EQ(record["package_sha256"], PackageSha());
  EXPECT_EQ(record["ended_exit_code"], "3");
  EXPECT_EQ(record["command_line"], "\"" + inst.Folder() + "\\" + texts::kExchangerFileName + "\" ");
  EXPECT_EQ(record["current_directory"], cwd);
}

// Whether the process `id` has a module named `name` (case-insensitive) loaded.
bool HasModule(DWORD id, const char* name) {
  THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
  if (!snapshot.IsValid()) return false;
  MODULEENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot.Get(), &entry); more; more = Module32Next(snapshot.Get(), &entry))
    if (lstrcmpiA(entry.szModule, name) == 0) return true;
  return false;
}

// The package's digest is taken while the window waits for the press, and only then. Started
// minimised, the program shows no window and so waits for no press until its first restore: once it
// has handled everything up to a marker, the system's SHA-256 must still be absent. After the restore
// it comes with nobody pressing anything, and the press that follows still checks and succeeds.
TEST_F(UpdateRun, TakesThePackagesDigestWhileTheWindowWaits) {
  const Installation inst(temp_.Sub("inst"), true);
  ASSERT_TRUE(lookup_.SetInstallFolder(inst.Folder()));
  ASSERT_TRUE(program_.Start(Setting("program"), StartOptions{"", "", SW_SHOWMINNOACTIVE}));
  HWND app = nullptr;
  ASSERT_TRUE(Eventually("the application's window, minimised", [&] {
    app = program_.App();
    return app && IsIconic(app);
  }));
  main_ = program_.Main();
  field_ = Child(main_, "Edit");
  button_ = Child(main_, "Button");
  log_ = Child(main_, "Static", 2);
  ASSERT_TRUE(field_ && button_ && log_);
  ASSERT_TRUE(PostedMarker(field_));
  ASSERT_TRUE(HasModule(program_.Id(), "user32.dll")) << "the program's modules cannot be read";
  EXPECT_FALSE(HasModule(program_.Id(), "bcrypt.dll")) << "loaded before the window waited for the press";

  PostMessageA(app, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(program_.WaitMain(main_));
  ASSERT_TRUE(WaitText(field_, inst.Folder() + "\\"));
  EXPECT_TRUE(Eventually("bcrypt.dll in the waiting program",
                         [&] { return HasModule(program_.Id(), "bcrypt.dll"); }));
  ASSERT_NO_FATAL_FAILURE(Press());
  EXPECT_EQ(TextOf(log_), RunSucceeded());
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  ASSERT_NO_FATAL_FAILURE(PressToCloseAndExpectExit());
}

TEST_F(UpdateRun, FailsWithoutTheToolAndSucceedsOnceItIsThere) {
  const Installation inst(temp_.Sub("inst"), false);
  ASSERT_NO_FATAL_FAILURE(Start(inst));
  ASSERT_NO_FATAL_FAILURE(Press());
  const std::string first = TextOf(log_);
  const std::string head =
      Lines({texts::kUpdateStarted, texts::kFilesExtracted, texts::kExchangeStarted,
             std::string(texts::kUpdateErrorBegin) + texts::kLaunchErrorBegin + inst.Folder() + "\\" +
                 texts::kExchangerFileName + texts::kLaunchErrorSeparator + texts::kLaunchErrorEnd});
  std::string system;
  EXPECT_TRUE(SystemTextAfter(first, head, system));
  EXPECT_EQ(TextOf(button_), texts::kRunCaption);
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));

  // Gone, so that the tool's record shows that the second run wrote it again.
  ASSERT_TRUE(DeleteFileA(inst.PackagePath().c_str()));
  ASSERT_TRUE(inst.PlaceExchanger());
  ASSERT_NO_FATAL_FAILURE(Press());
  EXPECT_EQ(TextOf(log_), first + "\r\n" + RunSucceeded());
  EXPECT_EQ(TextOf(button_), texts::kCloseCaption);
  ASSERT_NO_FATAL_FAILURE(PressToCloseAndExpectExit());
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  EXPECT_EQ(inst.Record()["package_sha256"], PackageSha());
}

// The cursor at the middle of `w`: the real clicks given there are in the system's queue.
::testing::AssertionResult CursorAt(HWND w) {
  const RECT r = ScreenRect(w);
  const POINT want{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  POINT now{};
  return Eventually(
      "the cursor to reach the button",
      [&] {
        now = CursorPos();
        return now.x == want.x && now.y == want.y;
      },
      [&] { return "it is at " + std::to_string(now.x) + ", " + std::to_string(now.y); });
}

// Clicks given while a run blocks the window are dropped when it returns: impatient clicks on the
// button neither close the window before "Fertig!" can be read nor start another run after a failure.
TEST_F(UpdateRun, DropsClicksGivenWhileTheRunWaitsForTheTool) {
  {
    // Held inside its wait for the tool until the hold is let go, whatever the machine's speed.
    const Hold hold;
    const Installation inst(temp_.Sub("held"), true, "exit=0 hold=" + hold.Name());
    ASSERT_NO_FATAL_FAILURE(Start(inst));
    PostClick(button_);
    ASSERT_TRUE(Eventually("the tool to start", [&] { return !inst.Record().empty(); }));
    // The run waits for the tool until the hold is let go: these come while it blocks the window.
    PostClick(button_);
    RealClick(button_);
    ASSERT_TRUE(CursorAt(button_));
    hold.Release();
    ASSERT_TRUE(WaitText(button_, texts::kCloseCaption, false, 30000));
    // Back in its loop, past the dropping of queued input (which would drop the real marker too).
    ASSERT_TRUE(PostedMarker(field_));
    ASSERT_TRUE(RealMarker(main_));
    EXPECT_TRUE(IsWindowVisible(main_));
    EXPECT_EQ(TextOf(log_), RunSucceeded());
    EXPECT_EQ(TextOf(button_), texts::kCloseCaption);
    EXPECT_EQ(inst.Record()["ended_exit_code"], "0");
    ASSERT_NO_FATAL_FAILURE(PressToCloseAndExpectExit());
  }
}

TEST_F(UpdateRun, DropsClicksQueuedBeforeAFailingRun) {
  {
    const Installation inst(temp_.Sub("failing"), false);
    ASSERT_NO_FATAL_FAILURE(Start(inst));
    // The first posted click starts the run once the program is let go; the others wait in its queue
    // meanwhile and must be dropped.
    program_.Suspend();
    PostClick(button_, 3);
    RealClick(button_, 2);
    ASSERT_TRUE(CursorAt(button_));
    program_.Resume();
    std::string log;
    ASSERT_TRUE(Eventually(
        "the run's error line",
        [&] {
          return ReadText(log_, log) && log.find(texts::kUpdateErrorBegin) != std::string::npos &&
                 log.back() == texts::kUpdateErrorEnd[0];
        },
        [&] { return "the log is '" + Escaped(log) + "'"; }, 30000));
    // Back in its loop, past the dropping of queued input (which would drop the real marker too).
    ASSERT_TRUE(PostedMarker(field_));
    ASSERT_TRUE(RealMarker(main_));
    log = TextOf(log_);
    const std::string head =
        Lines({texts::kUpdateStarted, texts::kFilesExtracted, texts::kExchangeStarted,
               std::string(texts::kUpdateErrorBegin) + texts::kLaunchErrorBegin + inst.Folder() + "\\" +
                   texts::kExchangerFileName + texts::kLaunchErrorSeparator + texts::kLaunchErrorEnd});
    std::string system;
    // One run's four lines, not two or three runs'.
    EXPECT_TRUE(SystemTextAfter(log, head, system));
    EXPECT_EQ(system.find("\r\n"), std::string::npos) << "more than one run: " << Escaped(log);
    EXPECT_EQ(TextOf(button_), texts::kRunCaption);
    ASSERT_NO_FATAL_FAILURE(CloseAndExpectExit());
  }
}

// An exchanger that dies of an access violation: a failure of the run, not its success. The three step
// lines, then the one error line with the exception code; the button still offers the update.
TEST_F(UpdateRun, CrashedToolIsAnError) {
  const Installation inst(temp_.Sub("crash"), true, "crash=1");
  ASSERT_NO_FATAL_FAILURE(Start(inst));
  ASSERT_NO_FATAL_FAILURE(Press());
  const std::string crashed = FormatText(texts::kLaunchCrashed, {texts::kExchangerFileName, "0xC0000005"});
  EXPECT_EQ(TextOf(log_), Lines({texts::kUpdateStarted, texts::kFilesExtracted, texts::kExchangeStarted,
                                 std::string(texts::kUpdateErrorBegin) + crashed + texts::kUpdateErrorEnd}));
  EXPECT_EQ(TextOf(button_), texts::kRunCaption);
  EXPECT_FALSE(inst.Record().empty()) << "the tool never started";
  ASSERT_NO_FATAL_FAILURE(CloseAndExpectExit());
}

// A folder of the system drive made for one test and removed with all it holds, with the parent it had
// to create.
class MadeFolder {
 public:
  MadeFolder(const std::string& parent, const std::string& name)
      : parent_(parent),
        madeParent_(CreateDirectoryA(parent.c_str(), nullptr) != 0),
        path_(parent + "\\" + name) {
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;
  ~MadeFolder() {
    RemoveTree(path_);
    if (madeParent_) RemoveDirectoryA(parent_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string parent_;
  bool madeParent_;
  std::string path_;
};

// An installation whose folder name has letters outside ASCII (Windows-1252 bytes), registered as its
// installer would: shown, written to byte for byte, the tool started from there.
TEST_F(UpdateRun, SucceedsInAFolderWithUmlauts) {
  const MadeFolder folder("C:\\Programme",
                          "Quandelbrook Gr\xF6\xDF"
                          "e");
  const DWORD attributes = GetFileAttributesA(folder.Path().c_str());
  ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      << "the folder could not be made";
  const Installation inst(folder.Path());
  ASSERT_NO_FATAL_FAILURE(Start(inst));
  EXPECT_EQ(TextOf(field_),
            "C:\\Programme\\Quandelbrook Gr\xF6\xDF"
            "e\\");
  ASSERT_NO_FATAL_FAILURE(Press());
  EXPECT_EQ(TextOf(log_), RunSucceeded());
  EXPECT_EQ(TextOf(button_), texts::kCloseCaption);
  ASSERT_NO_FATAL_FAILURE(PressToCloseAndExpectExit());
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  auto record = inst.Record();
  EXPECT_EQ(record["package_sha256"], PackageSha());
  EXPECT_EQ(record["command_line"], "\"" + inst.Folder() + "\\" + texts::kExchangerFileName + "\" ");
}

// Alt+F4, as the system key it is, given to the main window and to the application's window while the
// run waits for the tool, then space and a click on the button (which closes the program once the run
// returns): all dropped with the rest of the queued input, so "Fertig!" stays readable.
TEST_F(UpdateRun, DropsAltF4GivenWhileTheRunWaitsForTheTool) {
  const Hold hold;
  const Installation inst(temp_.Sub("altf4"), true, "exit=0 hold=" + hold.Name());
  ASSERT_NO_FATAL_FAILURE(Start(inst));
  const HWND app = program_.App();
  ASSERT_NE(app, nullptr);
  PostClick(button_);
  ASSERT_TRUE(Eventually("the tool to start", [&] { return !inst.Record().empty(); }));
  PostKey(main_, Alt(VK_F4));
  PostKey(app, Alt(VK_F4));
  PostKey(button_, Plain(VK_SPACE));
  PostClick(button_);
  hold.Release();
  ASSERT_TRUE(WaitText(button_, texts::kCloseCaption, false, 30000));
  // Back in its loop, past the dropping of queued input.
  const bool marked = PostedMarker(field_);
  DWORD code = 0;
  if (!program_.Running()) GetExitCodeProcess(program_.Process(), &code);
  ASSERT_TRUE(program_.Running()) << "the queued input closed the program, exit code " << code;
  ASSERT_TRUE(marked);
  EXPECT_TRUE(IsWindowVisible(main_));
  EXPECT_EQ(TextOf(log_), RunSucceeded());
  EXPECT_EQ(TextOf(button_), texts::kCloseCaption);
  ASSERT_NO_FATAL_FAILURE(PressToCloseAndExpectExit());
}

// A package file that cannot be replaced (read-only, as an unprivileged user): "Update gestartet..." and
// one error line with the file's absolute path and the system's text (its trailing full stops gone),
// the tool not started, the file as it was, the button still offering the update.
TEST_F(UpdateRun, ReadOnlyPackageFileStopsTheRun) {
  const Installation inst(temp_.Sub("inst"));
  ASSERT_TRUE(WriteWholeFile(inst.PackagePath(), "old\n"));
  ASSERT_TRUE(SetReadOnly(inst.PackagePath()));
  ASSERT_NO_FATAL_FAILURE(Start(inst));
  ASSERT_NO_FATAL_FAILURE(Press());
  const std::string format = libtexts::kFCreateError;
  const size_t first = format.find("%s"), second = format.find("%s", first + 2);
  ASSERT_NE(second, std::string::npos);
  const std::string head = Lines({texts::kUpdateStarted, texts::kUpdateErrorBegin}) +
                           format.substr(0, first) + inst.PackagePath() +
                           format.substr(first + 2, second - first - 2);
  std::string system;
  EXPECT_TRUE(SystemTextAfter(TextOf(log_), head, system));
  EXPECT_NE(system.back(), '.');
  EXPECT_EQ(TextOf(button_), texts::kRunCaption);
  ASSERT_NO_FATAL_FAILURE(CloseAndExpectExit());
  EXPECT_TRUE(inst.Record().empty()) << "the tool was started";
  std::string now;
  EXPECT_TRUE(ReadWholeFile(inst.PackagePath(), now));
  EXPECT_EQ(now, "old\n");
}

}  // namespace
