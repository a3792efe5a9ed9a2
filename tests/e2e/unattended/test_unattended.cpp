// The real program run as a software-distribution tool runs it: from a command line, read by its exit
// code, its log file and the files it leaves; and, with a window, the command line's effect on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramTexts.h"
#include "RunOutcome.h"
#include "process_support.h"

namespace {

using e2e::TRunResult;
using e2e::TShownWindow;
using e2e::TTempDir;

// Set by main before any test runs, as DOS paths. gPackage is the reference for the bytes the
// program should write, and gFlipped is the program started by the damaged-package test.
std::string gProgram, gFlipped, gPackage, gStandin;

// Does not escape quotes inside `s`. Wrapping the whole argument keeps a path with spaces
// together.
std::string Quote(const std::string& s) {
  return "\"" + s + "\"";
}

// Exit codes arrive as unsigned 32-bit values, so the enumeration is converted before the two are
// compared.
uint32_t Code(TExitCode code) {
  return static_cast<uint32_t>(code);
}

// A demo installation: Quandelbrook3.exe and the stand-in exchanger with its config.
struct TInstallation {
  // Declared as a member so that the folder exists before the constructor's body fills it and
  // disappears, with all files in it, at the end of the test's scope.
  TTempDir dir;
  explicit TInstallation(const std::string& exchangerConfig = "sleep_ms=0 exit=0", bool withExchanger = true) {
    // An empty file is enough, since these tests depend on its presence and not on its content.
    e2e::WriteFileBytes(dir.File(texts::kApplicationExe), "");
    if (withExchanger) {
      ::CopyFileA(gStandin.c_str(), dir.File(texts::kExchangerFileName).c_str(), FALSE);
      e2e::WriteFileBytes(dir.File("exchanger-config.txt"), exchangerConfig + "\n");
    }
  }
  std::string Package() const { return dir.File(texts::kPackageFileName); }
  // Relies on one line being added per start: two complete lines give 2. No file means the
  // exchanger never ran and gives 0.
  int Starts() const {
    std::string starts;
    if (!e2e::ReadFileBytes(dir.File("exchanger-starts.txt"), starts)) return 0;
    int n = 0;
    for (char c : starts) n += c == '\n';
    return n;
  }
};

// If the reference cannot be read, the test is marked as failed and the comparison goes on with an
// empty string.
std::string PackageBytes() {
  std::string bytes;
  EXPECT_TRUE(e2e::ReadFileBytes(gPackage, bytes));
  return bytes;
}

// Requires the run to have ended by itself, since a killed one proves little. Each window becomes
// a failure of its own with class and text, so the report shows what appeared.
void ExpectNoWindow(const TRunResult& run) {
  EXPECT_TRUE(run.Ended);
  for (const TShownWindow& w : run.Shown) ADD_FAILURE() << "shown: " << w.ClassName << " \"" << w.Text << "\"";
}

class Unattended : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT, so a registry value set by one test cannot influence the
  // next.
  void TearDown() override { e2e::ClearLookup(); }
};

// The control for every "no window" check: the hook does see the windows of a run that has one.
TEST_F(Unattended, HookSeesTheWindowOfAnInteractiveRun) {
  TInstallation inst;
  // TOnShown is a plain function pointer, so the lambda cannot capture anything; what it needs and
  // what it finds travel through `context`. The object outlives its use because RunProgram returns
  // only after the run.
  struct TCtx {
    std::string dir;
    std::string field;
  } ctx{inst.dir.Path(), ""};
  const TRunResult run = e2e::RunProgram(
      gProgram, Quote("/DIR=" + inst.dir.Path()),
      [](HWND window, const TShownWindow& shown, void* context) {
        auto& c = *static_cast<TCtx*>(context);
        // Another window may come first; true keeps the callback active until the main one
        // appears.
        if (shown.ClassName != texts::kFormClassName) return true;
        // The field is filled once the loop runs; wait for it, then close the window.
        for (int i = 0; i < 5000 && c.field != c.dir; ++i) {
          // At most 5000 tries with a pause of at least 1 ms. If the text never matches, the
          // window is closed all the same and the comparison after the run reports the difference.
          c.field = e2e::ChildText(window, "EDIT", 0);
          if (c.field != c.dir) ::Sleep(1);
        }
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        // The close request has been posted, so there is nothing left to do; further windows are
        // only recorded.
        return false;
      },
      &ctx);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.ExitCode, 0u);
  bool sawMain = false;
  for (const TShownWindow& w : run.Shown) sawMain |= w.ClassName == texts::kFormClassName;
  EXPECT_TRUE(sawMain) << "the WinEvent hook saw no window of the program";
  // With a window and /DIR, the registry is not read: its value would have been an error box.
  EXPECT_EQ(ctx.field, inst.dir.Path());
}

TEST_F(Unattended, WithTheWindowDirReplacesTheRegistry) {
  TInstallation inst;
  e2e::SetLookupDword(7);  // read, it would raise the registry error and show its box
  struct TCtx {
    std::string dir, field;
  } ctx{inst.dir.Path(), ""};
  const TRunResult run = e2e::RunProgram(
      gProgram, Quote("/DIR=" + inst.dir.Path()),
      [](HWND window, const TShownWindow& shown, void* context) {
        auto& c = *static_cast<TCtx*>(context);
        // An unexpected box is answered so that the run can end and the check at the bottom can
        // report its text, instead of the run hitting the time limit.
        if (shown.ClassName == "#32770") {
          ::PostMessageA(window, WM_COMMAND, IDOK, 0);
          return true;
        }
        if (shown.ClassName != texts::kFormClassName) return true;
        for (int i = 0; i < 5000 && c.field != c.dir; ++i) {
          c.field = e2e::ChildText(window, "EDIT", 0);
          if (c.field != c.dir) ::Sleep(1);
        }
        // A box of the registry error would be posted behind the lookup; close behind it in turn.
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        // Unlike in the test above, the callback stays active: an error box could still follow the
        // main window and would need an answer.
        return true;
      },
      &ctx);
  ASSERT_TRUE(run.Ended);
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(ctx.field, inst.dir.Path());
  for (const TShownWindow& w : run.Shown) EXPECT_NE(w.ClassName, "#32770") << w.Text;
}

TEST_F(Unattended, SilentRunWritesThePackageAndRunsTheExchangerOnce) {
  TInstallation inst;
  // The value names the application's file, while the package is expected beside it in the same
  // folder.
  e2e::SetLookupText(inst.dir.Path() + "\\" + texts::kApplicationExe);
  const TRunResult run = e2e::RunProgram(gProgram, "/S");
  ExpectNoWindow(run);
  EXPECT_EQ(run.ExitCode, Code(TExitCode::Success));
  std::string written;
  ASSERT_TRUE(e2e::ReadFileBytes(inst.Package(), written));
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole package into the
  // report.
  EXPECT_TRUE(written == PackageBytes()) << "the package file differs from the package";
  EXPECT_EQ(inst.Starts(), 1);
}

TEST_F(Unattended, SilentRunEndsWithTheCodeOfWhatFailed) {
  // Each case prepares its own installation through a function pointer, so the lambdas take it as
  // a parameter instead of capturing it.
  struct TCase {
    const char* name;
    void (*setUp)(TInstallation& inst);
    bool withExchanger;
    uint32_t code;
  };
  const TCase cases[] = {
      {"key absent", [](TInstallation&) { e2e::ClearLookup(); }, true, Code(TExitCode::NoInstallation)},
      {"value a REG_DWORD", [](TInstallation&) { e2e::SetLookupDword(1); }, true, Code(TExitCode::RegistryError)},
      {"exchanger missing",
       [](TInstallation& inst) { e2e::SetLookupText(inst.dir.Path() + "\\" + texts::kApplicationExe); }, false,
       Code(TExitCode::LaunchFailed)},
      {"exchanger crashes",
       [](TInstallation& inst) {
         e2e::SetLookupText(inst.dir.Path() + "\\" + texts::kApplicationExe);
         // Replaces the config written by the constructor. 0xC0000005 is the Windows code for an
         // access violation, so the exchanger ends with the code a crashed process would leave.
         e2e::WriteFileBytes(inst.dir.File("exchanger-config.txt"), "exit=3221225477\n");  // 0xC0000005
       },
       true, Code(TExitCode::ExchangerCrashed)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps files of the previous one out. The registry value does
    // outlast a round, which is why each setUp sets or clears it.
    TInstallation inst("sleep_ms=0 exit=0", c.withExchanger);
    c.setUp(inst);
    const TRunResult run = e2e::RunProgram(gProgram, "/S");
    ExpectNoWindow(run);
    EXPECT_EQ(run.ExitCode, c.code);
  }
}

// Another program holds the package file open with no sharing: the file cannot be replaced.
TEST_F(Unattended, SilentRunGivesFiveWhenThePackageFileCannotBeWritten) {
  TInstallation inst;
  // Known old content makes it visible afterwards whether the failed run truncated or replaced the
  // file.
  e2e::WriteFileBytes(inst.Package(), "old\n");
  HANDLE held = ::CreateFileA(inst.Package().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Without the exclusive handle the write would succeed and the test would prove nothing.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const TRunResult run = e2e::RunProgram(gProgram, "/S " + Quote("/DIR=" + inst.dir.Path()));
  ::CloseHandle(held);
  ExpectNoWindow(run);
  EXPECT_EQ(run.ExitCode, Code(TExitCode::WriteFailed));
  // Reading works only now that the handle is closed, because it shared nothing with other openers
  // either.
  std::string content;
  ASSERT_TRUE(e2e::ReadFileBytes(inst.Package(), content));
  EXPECT_EQ(content, "old\n");
  // A failed write must also keep the exchanger from being started.
  EXPECT_EQ(inst.Starts(), 0);
}

TEST_F(Unattended, DirTakesTheInstallationOnlyWithTheApplication) {
  // With no registry value, the success below can come only from /DIR.
  e2e::ClearLookup();
  {
    TInstallation inst;
    const TRunResult run = e2e::RunProgram(gProgram, "/S " + Quote("/DIR=" + inst.dir.Path()));
    ExpectNoWindow(run);
    EXPECT_EQ(run.ExitCode, Code(TExitCode::Success));
    EXPECT_TRUE(e2e::Exists(inst.Package()));
  }
  {
    TInstallation inst;
    ::DeleteFileA(inst.dir.File(texts::kApplicationExe).c_str());
    // The silent switch is written here as -s and placed last, so this also covers the dash, the
    // small letter and the other order.
    const TRunResult run = e2e::RunProgram(gProgram, Quote("/DIR=" + inst.dir.Path()) + " -s");
    ExpectNoWindow(run);
    EXPECT_EQ(run.ExitCode, Code(TExitCode::NoInstallation));
    EXPECT_FALSE(e2e::Exists(inst.Package()));
  }
}

TEST_F(Unattended, BadCommandLineGivesTwoWithABoxOnlyWithTheWindow) {
  TInstallation inst;
  // The lookup is valid, so only the command line can be the cause of the failures below.
  e2e::SetLookupText(inst.dir.Path() + "\\" + texts::kApplicationExe);
  const struct {
    std::string arguments;
    std::string named;  // in the box without /S
  } cases[] = {
      {"/QUIET", "/QUIET"},
      {"/DIR=", "/DIR="},
      {"/LOG=", "/LOG="},
      {"update", "update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The same wrong argument runs twice, first with /S and then without, to compare the silent
    // result with the boxed one.
    const TRunResult silent = e2e::RunProgram(gProgram, "/S " + c.arguments);
    ExpectNoWindow(silent);
    EXPECT_EQ(silent.ExitCode, Code(TExitCode::BadCommandLine));

    const TRunResult boxed = e2e::RunProgram(gProgram, c.arguments, [](HWND window, const TShownWindow& shown, void*) {
      if (shown.ClassName == "#32770") ::PostMessageA(window, WM_COMMAND, IDOK, 0);
      return true;
    });
    EXPECT_TRUE(boxed.Ended);
    EXPECT_EQ(boxed.ExitCode, Code(TExitCode::BadCommandLine));
    // Exactly one window means that the box came and the main window did not. ASSERT stops here
    // because the following lines index the first entry.
    ASSERT_EQ(boxed.Shown.size(), 1u);
    EXPECT_EQ(boxed.Shown[0].ClassName, "#32770");
    // The rejected argument must stand in quotes in the message, so for /QUIET the search is for
    // "/QUIET" including the quotes.
    EXPECT_NE(boxed.Shown[0].Text.find("\"" + c.named + "\""), std::string::npos) << boxed.Shown[0].Text;
    EXPECT_NE(boxed.Shown[0].Text.find(texts::kUsage), std::string::npos) << boxed.Shown[0].Text;
  }
  // /DIR without the application, with a window: the same box.
  TTempDir empty;
  const TRunResult boxed =
      e2e::RunProgram(gProgram, Quote("/DIR=" + empty.Path()), [](HWND window, const TShownWindow& shown, void*) {
        if (shown.ClassName == "#32770") ::PostMessageA(window, WM_COMMAND, IDOK, 0);
        return true;
      });
  // The code depends on the mode: with a window a folder without the application counts as a bad
  // command line, whereas the silent run in the test above gives NoInstallation.
  EXPECT_EQ(boxed.ExitCode, Code(TExitCode::BadCommandLine));
  ASSERT_EQ(boxed.Shown.size(), 1u);
  EXPECT_NE(boxed.Shown[0].Text.find(empty.Path()), std::string::npos);
  // Covers all runs so far: none of them may have reached the exchanger.
  EXPECT_EQ(inst.Starts(), 0);
  // /S /? asks for the usage and gets it silently: no box, exit 0.
  const TRunResult help = e2e::RunProgram(gProgram, "/S /?");
  ExpectNoWindow(help);
  EXPECT_EQ(help.ExitCode, 0u);
}

TEST_F(Unattended, LogFileIsUtf8WithOneStampedLinePerMessage) {
  TInstallation inst;
  TTempDir logs;
  const std::string log = logs.File("run.log");
  const TRunResult run = e2e::RunProgram(gProgram, "/S " + Quote("/DIR=" + inst.dir.Path()) + " " + Quote("/LOG=" + log));
  EXPECT_EQ(run.ExitCode, 0u);
  // A second run appends, without a second mark.
  const TRunResult again = e2e::RunProgram(gProgram, "/LOG=" + Quote(log) + " /S /DIR=x");
  // This run puts quotes around the path only, the first one around the whole argument. Both must
  // write to the same file, which the line count below confirms. The folder x has no application,
  // hence the error.
  EXPECT_EQ(again.ExitCode, Code(TExitCode::NoInstallation));

  std::string bytes;
  ASSERT_TRUE(e2e::ReadFileBytes(log, bytes));
  ASSERT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no UTF-8 mark at the start";
  std::vector<std::string> lines;
  // Starts behind the three bytes of the UTF-8 mark.
  size_t pos = 3;
  // Every line must end with CR LF, including the last. With "ab", CR LF, "cd", CR LF after the
  // mark, the first end is 5, the line is "ab" and the next position is 7.
  while (pos < bytes.size()) {
    const size_t end = bytes.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF";
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  // The first five lines come from the successful run, the last two from the failed one. The
  // literal is split after \x9F because a hex escape would also swallow the following "e", which
  // is a hex digit.
  const std::vector<std::string> texts = {
      "Update gestartet...",
      "Dateien extrahiert...",
      "ExeExchange gestartet...",
      // The closing message's leading line break is dropped; its umlauts are UTF-8.
      "Fertig! Quandelbrook 3 sollte jetzt gestartet werden. Sie k\xC3\xB6nnen dieses Fenster jetzt "
      "schlie\xC3\x9F" "en.",
      "Ende mit Exit-Code 0",
      "Das Verzeichnis \"x\" enth\xC3\xA4lt keine Quandelbrook3.exe",
      "Ende mit Exit-Code 3",
  };
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // "2026-12-18T21:10:14.250+01:00 " then the text.
    ASSERT_GT(lines[i].size(), 30u);
    // Only separators at fixed positions are checked, since time and zone differ from run to run.
    // The stamp fills positions 0 to 28 with the offset's sign at 23, a space follows at 29, and
    // the text begins at 30.
    EXPECT_EQ(lines[i][4], '-');
    EXPECT_EQ(lines[i][10], 'T');
    EXPECT_EQ(lines[i][19], '.');
    EXPECT_TRUE(lines[i][23] == '+' || lines[i][23] == '-');
    EXPECT_EQ(lines[i][29], ' ');
    EXPECT_EQ(lines[i].substr(30), texts[i]);
  }
  // Searching from position 3 skips the mark at the start, so a hit would be one added by the
  // second run.
  EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 3), std::string::npos);
}

TEST_F(Unattended, LogThatCannotBeWrittenChangesNothing) {
  TInstallation inst;
  TTempDir logs;
  // The log path leads through subfolders that do not exist, so the file cannot be created there.
  // The update must still succeed and start the exchanger once.
  const TRunResult run =
      e2e::RunProgram(gProgram, "/S " + Quote("/DIR=" + inst.dir.Path()) + " " + Quote("/LOG=" + logs.File("no\\such\\dir.log")));
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_EQ(inst.Starts(), 1);
}

TEST_F(Unattended, CheckTellsWhatTheRunWouldGiveAndLeavesNothing) {
  {
    TInstallation inst;
    e2e::SetLookupText(inst.dir.Path() + "\\" + texts::kApplicationExe);
    // Taken before the run to show that no name is added or removed; contents are not compared.
    const std::vector<std::string> before = e2e::ListFolder(inst.dir.Path());
    const TRunResult run = e2e::RunProgram(gProgram, "/CHECK");
    ExpectNoWindow(run);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(e2e::ListFolder(inst.dir.Path()), before);
    EXPECT_EQ(inst.Starts(), 0);
  }
  {
    // No exchanger is copied, so the empty config is not written either. The switch is in small
    // letters here, which must work as well.
    TInstallation inst("", false);
    const TRunResult run = e2e::RunProgram(gProgram, "/check " + Quote("/DIR=" + inst.dir.Path()));
    ExpectNoWindow(run);
    EXPECT_EQ(run.ExitCode, Code(TExitCode::LaunchFailed));
  }
  {
    TInstallation inst;
    e2e::WriteFileBytes(inst.Package(), "old\n");
    // Held without sharing, so the check has to notice that the package could not be replaced.
    HANDLE held = ::CreateFileA(inst.Package().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const TRunResult run = e2e::RunProgram(gProgram, "/CHECK " + Quote("/DIR=" + inst.dir.Path()));
    ::CloseHandle(held);
    EXPECT_EQ(run.ExitCode, Code(TExitCode::WriteFailed));
  }
  // Needed because the first block left a value that names a folder already removed; the last
  // check is about a key that does not exist.
  e2e::ClearLookup();
  const TRunResult absent = e2e::RunProgram(gProgram, "/CHECK");
  ExpectNoWindow(absent);
  EXPECT_EQ(absent.ExitCode, Code(TExitCode::NoInstallation));
}

TEST_F(Unattended, DamagedPackageWritesNothing) {
  TInstallation inst;
  const TRunResult run = e2e::RunProgram(gFlipped, "/S " + Quote("/DIR=" + inst.dir.Path()));
  ExpectNoWindow(run);
  EXPECT_EQ(run.ExitCode, Code(TExitCode::PackageDamaged));
  EXPECT_FALSE(e2e::Exists(inst.Package()));
  EXPECT_EQ(inst.Starts(), 0);

  // With the window: the error line in the log, no file, the button still offering the update.
  struct TCtx {
    // `dir` goes into the callback, `log` and `button` come out. They are compared after the run,
    // when the window no longer exists.
    std::string dir, log, button;
  } ctx{inst.dir.Path(), "", ""};
  const TRunResult shown = e2e::RunProgram(
      gFlipped, Quote("/DIR=" + inst.dir.Path()),
      [](HWND window, const TShownWindow& w, void* context) {
        auto& c = *static_cast<TCtx*>(context);
        if (w.ClassName != texts::kFormClassName) return true;
        // The click must wait until the directory is in the field, that is, until the window has
        // finished its lookup.
        for (int i = 0; i < 5000 && e2e::ChildText(window, "EDIT", 0) != c.dir; ++i) ::Sleep(1);
        // The click is sent, not posted, so the call returns only after the window has handled it
        // and the texts read next show its effect.
        HWND button = e2e::FindChild(window, "BUTTON", 0);
        ::SendMessageA(button, BM_CLICK, 0, 0);
        // The log is the label that is not the fixed one.
        for (int i = 0; i < 2; ++i) {
          // The order of the two labels does not matter: rfind with position 0 tests whether the
          // text begins with the wanted words.
          const std::string text = e2e::ChildText(window, "STATIC", i);
          if (text.rfind(texts::kUpdateStarted, 0) == 0) c.log = text;
        }
        c.button = e2e::ChildText(window, "BUTTON", 0);
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        return false;
      },
      &ctx);
  // With a window the failed update does not show in the exit code, unlike in the silent run
  // above.
  EXPECT_EQ(shown.ExitCode, 0u);
  EXPECT_EQ(ctx.log, std::string(texts::kUpdateStarted) + "\r\n" + texts::kUpdateErrorBegin + texts::kPackageDamaged +
                         texts::kUpdateErrorEnd);
  // \xFC is the u umlaut in the Windows-1252 code page, as the text is read through ANSI messages;
  // the log file holds UTF-8 instead.
  EXPECT_EQ(ctx.button, "Update ausf\xFChren");
  EXPECT_FALSE(e2e::Exists(inst.Package()));
  EXPECT_EQ(inst.Starts(), 0);
}

TEST_F(Unattended, SecondRunWaitsForTheFirstToEnd) {
  // With wait_release=1 the exchanger keeps running until the release file appears, which holds
  // the first run open for as long as the test needs.
  TInstallation inst("sleep_ms=0 exit=0 wait_release=1");
  // Started in the background, because RunProgram would return only after the end of the run that
  // is meant to overlap with the others.
  HANDLE first = e2e::StartProgram(gProgram, "/S " + Quote("/DIR=" + inst.dir.Path()));
  ASSERT_NE(first, nullptr);
  // Once the first run's exchanger runs, the first run holds the lock and has written its file.
  ASSERT_TRUE(e2e::WaitForFile(inst.dir.File("exchanger-starts.txt")));
  // The time of the last write is kept to show later that neither of the two overlapping runs
  // touched the package.
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_TRUE(::GetFileAttributesExA(inst.Package().c_str(), GetFileExInfoStandard, &before));

  TTempDir logs;
  const TRunResult second =
      e2e::RunProgram(gProgram, "/S " + Quote("/DIR=" + inst.dir.Path()) + " " + Quote("/LOG=" + logs.File("l")));
  // The second run does not stay until the first is done; it ends with its own code while the
  // first is still held.
  EXPECT_EQ(second.ExitCode, Code(TExitCode::AlreadyRunning));
  // The check must notice the running update too, although it would write nothing itself.
  const TRunResult check = e2e::RunProgram(gProgram, "/CHECK " + Quote("/DIR=" + inst.dir.Path()));
  EXPECT_EQ(check.ExitCode, Code(TExitCode::AlreadyRunning));
  WIN32_FILE_ATTRIBUTE_DATA after{};
  ASSERT_TRUE(::GetFileAttributesExA(inst.Package().c_str(), GetFileExInfoStandard, &after));
  EXPECT_EQ(::CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0) << "rewritten meanwhile";
  // Still the one start of the first run.
  EXPECT_EQ(inst.Starts(), 1);
  std::string log;
  ASSERT_TRUE(e2e::ReadFileBytes(logs.File("l"), log));
  EXPECT_NE(log.find("Fehler bei Update (Ein anderes Update von Quandelbrook 3 l\xC3\xA4uft bereits"), std::string::npos)
      << log;

  // Must come before the wait below, or the first run would last until the time limit and be
  // killed. Its existence is the signal, so it can be empty.
  e2e::WriteFileBytes(inst.dir.File("exchanger-release"), "");
  EXPECT_EQ(e2e::WaitForExit(first), 0u);
  // With the first run over, the same command succeeds. The release file is still there, so this
  // exchanger does not hang although the config is unchanged.
  const TRunResult retry = e2e::RunProgram(gProgram, "/S " + Quote("/DIR=" + inst.dir.Path()));
  EXPECT_EQ(retry.ExitCode, 0u);
  EXPECT_EQ(inst.Starts(), 2);
}

}  // namespace

// test_unattended PROGRAM FLIPPED-PROGRAM PACKAGE STANDIN-EXCHANGER (Unix or DOS paths)
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Counted after InitGoogleTest, which removes its own options from the arguments; the program
  // name and four paths remain.
  if (argc != 5) {
    fprintf(stderr, "usage: test_unattended PROGRAM FLIPPED-PROGRAM PACKAGE STANDIN\n");
    // Differs from the 1 that RUN_ALL_TESTS returns for failed tests, so a wrong call can be told
    // from a failure.
    return 2;
  }
  gProgram = e2e::DosPath(argv[1]);
  gFlipped = e2e::DosPath(argv[2]);
  gPackage = e2e::DosPath(argv[3]);
  gStandin = e2e::DosPath(argv[4]);
  return RUN_ALL_TESTS();
}
