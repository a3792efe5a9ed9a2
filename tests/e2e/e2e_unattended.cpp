// The real program run as a software-distribution tool runs it: from a command line, read by its exit
// code, its log file and the files it leaves; and, with a window, the command line's effect on it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ProgramTexts.h"
#include "RunOutcome.h"
#include "SysUtils.h"
#include "driver/Driver.h"
#include "driver/Runs.h"
#include "driver/Setup.h"
#include "exchanger_files.h"
#include "wine_files.h"
#include "wine_links.h"

namespace {

using namespace e2e;
// Before the one that exchanger_files.h gives for the stand-ins.
using e2e::ReadWholeFile;

bool AnswerBoxes(const ShownWindow& w) {
  if (w.cls == "#32770") PostMessageA(w.window, WM_COMMAND, IDOK, 0);
  return true;
}

bool IsMain(const ShownWindow& w) {
  return w.cls == texts::kFormClassName;
}

// A run with the window: once the field shows the directory, one press; then the log and the button's
// text as the run left them, and the window closed.
RunResult PressOnce(const std::string& path, const std::string& arguments, const Installation& inst,
                    std::string& log, std::string& button) {
  return RunToEnd(path, arguments, [&](const ShownWindow& w) {
    if (!IsMain(w)) return true;
    EXPECT_TRUE(Eventually("the field to show the directory", [&] {
      std::string field;
      return ReadText(Child(w.window, "Edit"), field, 1000) && field == inst.Folder();
    }));
    EXPECT_TRUE(SendClick(Child(w.window, "Button"), 60000)) << "the run did not return";
    log = TextOf(Child(w.window, "Static", 2));
    button = TextOf(Child(w.window, "Button"));
    PostMessageA(w.window, WM_CLOSE, 0, 0);
    return false;
  });
}

// A run that could not replace the package file "old\n": code 5, no window, the file as it was, the
// exchanger never started.
void ExpectWriteRefused(const RunResult& run, const Installation& inst) {
  ExpectNoWindow(run);
  EXPECT_EQ(run.code, Code(TExitCode::WriteFailed));
  std::string content;
  ASSERT_TRUE(ReadWholeFile(inst.PackagePath(), content));
  EXPECT_EQ(content, "old\n");
  EXPECT_EQ(inst.Starts(), 0);
}

class Unattended : public ::testing::Test {
 protected:
  std::string Dir(const Installation& inst) const { return Quote("/DIR=" + inst.Folder()); }

  TempFolder temp_;
  LookupValue lookup_;
};

// The control for every "no window" check: the watch does see the window of a run that has one. With a
// window and /DIR, the field shows the directory and the registry is not read: its value, a REG_DWORD,
// would have raised the registry error's box.
TEST_F(Unattended, WithTheWindowDirReplacesTheRegistry) {
  const Installation inst(temp_.Sub("inst"));
  ASSERT_TRUE(lookup_.Set(REG_DWORD, std::string("\x07\0\0\0", 4)));
  std::string field;
  const RunResult run = RunToEnd(Setting("program"), Dir(inst), [&](const ShownWindow& w) {
    AnswerBoxes(w);
    if (!IsMain(w)) return true;
    // The field is filled once the loop runs; a box of the registry error would be posted behind the
    // lookup, so the close comes behind it in turn.
    const HWND edit = Child(w.window, "Edit");
    EXPECT_TRUE(Eventually("the field to show the directory",
                           [&] { return ReadText(edit, field, 1000) && field == inst.Folder(); }));
    PostMessageA(w.window, WM_CLOSE, 0, 0);
    return true;
  });
  EXPECT_EQ(run.code, 0u);
  EXPECT_EQ(field, inst.Folder());
  bool sawMain = false;
  for (const ShownWindow& w : run.shown) {
    sawMain |= IsMain(w);
    EXPECT_NE(w.cls, "#32770") << Escaped(w.text);
  }
  EXPECT_TRUE(sawMain) << "the watch saw no window of the program";
}

TEST_F(Unattended, SilentRunWritesThePackageAndRunsTheExchangerOnce) {
  const Installation inst(temp_.Sub("inst"));
  ASSERT_TRUE(lookup_.SetInstallFolder(inst.Folder()));
  const RunResult run = RunToEnd(Setting("program"), "/S");
  ExpectNoWindow(run);
  EXPECT_EQ(run.code, Code(TExitCode::Success));
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 1);
}

TEST_F(Unattended, SilentRunEndsWithTheCodeOfWhatFailed) {
  struct Case {
    const char* name;
    bool exchanger;
    const char* config;
    bool (*setUp)(LookupValue& lookup, const Installation& inst);
    DWORD code;
  };
  const Case cases[] = {
      {"key absent", true, "exit=0", [](LookupValue& l, const Installation&) { return l.RemoveKey(); },
       Code(TExitCode::NoInstallation)},
      {"value absent", true, "exit=0", [](LookupValue& l, const Installation&) { return l.Remove(); },
       Code(TExitCode::NoInstallation)},
      {"value a REG_DWORD", true, "exit=0",
       [](LookupValue& l, const Installation&) { return l.Set(REG_DWORD, std::string("\x01\0\0\0", 4)); },
       Code(TExitCode::RegistryError)},
      {"exchanger missing", false, "",
       [](LookupValue& l, const Installation& inst) { return l.SetInstallFolder(inst.Folder()); },
       Code(TExitCode::LaunchFailed)},
      {"exchanger crashes", true, "exit=3221225477",  // 0xC0000005
       [](LookupValue& l, const Installation& inst) { return l.SetInstallFolder(inst.Folder()); },
       Code(TExitCode::ExchangerCrashed)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation inst(temp_.Sub("inst" + std::to_string(++n)), c.exchanger, c.config);
    ASSERT_TRUE(c.setUp(lookup_, inst));
    const RunResult run = RunToEnd(Setting("program"), "/S");
    ExpectNoWindow(run);
    EXPECT_EQ(run.code, c.code);
  }
}

// Another program holds the package file open with no sharing: the file cannot be replaced.
TEST_F(Unattended, SilentRunGivesFiveWhenThePackageFileIsHeld) {
  const Installation inst(temp_.Sub("inst"));
  ASSERT_TRUE(WriteWholeFile(inst.PackagePath(), "old\n"));
  HANDLE held = CreateFileA(inst.PackagePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const RunResult run = RunToEnd(Setting("program"), "/S " + Dir(inst));
  CloseHandle(held);
  ExpectWriteRefused(run, inst);
}

// A read-only package file, as an unprivileged user (root may replace it under Wine): the same code.
TEST_F(Unattended, SilentRunGivesFiveWhenThePackageFileIsReadOnly) {
  const Installation inst(temp_.Sub("inst"));
  ASSERT_TRUE(WriteWholeFile(inst.PackagePath(), "old\n"));
  ASSERT_TRUE(SetReadOnly(inst.PackagePath()));
  const RunResult run = RunToEnd(Setting("program"), "/S " + Dir(inst));
  ExpectWriteRefused(run, inst);
}

TEST_F(Unattended, DirTakesTheInstallationOnlyWithTheApplication) {
  ASSERT_TRUE(lookup_.Remove());
  {
    const Installation inst(temp_.Sub("with"));
    const RunResult run = RunToEnd(Setting("program"), "/S " + Dir(inst));
    ExpectNoWindow(run);
    EXPECT_EQ(run.code, Code(TExitCode::Success));
    EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  }
  {
    const Installation inst(temp_.Sub("without"));
    ASSERT_TRUE(DeleteFileA((inst.Folder() + "\\" + texts::kApplicationExe).c_str()));
    const RunResult run = RunToEnd(Setting("program"), Dir(inst) + " -s");
    ExpectNoWindow(run);
    EXPECT_EQ(run.code, Code(TExitCode::NoInstallation));
    EXPECT_FALSE(FileExists(inst.PackagePath()));
  }
}

TEST_F(Unattended, BadCommandLineGivesTwoWithABoxOnlyWithTheWindow) {
  const Installation inst(temp_.Sub("inst"));
  ASSERT_TRUE(lookup_.SetInstallFolder(inst.Folder()));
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
    const RunResult silent = RunToEnd(Setting("program"), "/S " + c.arguments);
    ExpectNoWindow(silent);
    EXPECT_EQ(silent.code, Code(TExitCode::BadCommandLine));

    const RunResult boxed = RunToEnd(Setting("program"), c.arguments, AnswerBoxes);
    EXPECT_EQ(boxed.code, Code(TExitCode::BadCommandLine));
    ASSERT_EQ(boxed.shown.size(), 1u);
    EXPECT_EQ(boxed.shown[0].cls, "#32770");
    EXPECT_NE(boxed.shown[0].text.find("\"" + c.named + "\""), std::string::npos)
        << Escaped(boxed.shown[0].text);
    EXPECT_NE(boxed.shown[0].text.find(texts::kUsage), std::string::npos) << Escaped(boxed.shown[0].text);
  }
  // /DIR without the application, with a window: the same box, naming the directory.
  const std::string empty = temp_.Sub("empty");
  const RunResult boxed = RunToEnd(Setting("program"), Quote("/DIR=" + empty), AnswerBoxes);
  EXPECT_EQ(boxed.code, Code(TExitCode::BadCommandLine));
  ASSERT_EQ(boxed.shown.size(), 1u);
  EXPECT_NE(boxed.shown[0].text.find(empty), std::string::npos) << Escaped(boxed.shown[0].text);
  EXPECT_EQ(inst.Starts(), 0);
  // /S /? asks for the usage and gets it silently: no box, exit 0.
  const RunResult help = RunToEnd(Setting("program"), "/S /?");
  ExpectNoWindow(help);
  EXPECT_EQ(help.code, 0u);
}

TEST_F(Unattended, LogFileIsUtf8WithOneStampedLinePerMessage) {
  const Installation inst(temp_.Sub("inst"));
  const std::string log = temp_.Sub("logs") + "\\run.log";
  EXPECT_EQ(RunToEnd(Setting("program"), "/S " + Dir(inst) + " " + Quote("/LOG=" + log)).code, 0u);
  // A second run appends, without a second mark.
  EXPECT_EQ(RunToEnd(Setting("program"), "/LOG=" + Quote(log) + " /S /DIR=x").code,
            Code(TExitCode::NoInstallation));

  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(log, bytes));
  ASSERT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no UTF-8 mark at the start";
  std::vector<std::string> lines;
  size_t pos = 3;
  while (pos < bytes.size()) {
    const size_t end = bytes.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF";
    lines.push_back(bytes.substr(pos, end - pos));
    pos = end + 2;
  }
  // The first line names the versions and the directory with its source; the exchanger's own code
  // follows its start, the check of the version it left follows the closing message.
  const std::vector<std::string> want = {
      Utf8(FormatText(texts::kRunHeader,
                      {SEP_FROM_VERSION, SEP_TO_VERSION, inst.Folder(), texts::kFromDirSwitch})),
      "Update gestartet...",
      "Dateien extrahiert...",
      "ExeExchange gestartet...",
      "ExeExchange beendet mit Exit-Code 0",
      // The closing message's leading line break is dropped; its umlauts are UTF-8.
      "Fertig! Quandelbrook 3 sollte jetzt gestartet werden. Sie k\xC3\xB6nnen dieses Fenster jetzt "
      "schlie\xC3\x9F"
      "en.",
      "Quandelbrook 3 ist jetzt auf Version " SEP_TO_VERSION ".",
      "Ende mit Exit-Code 0",
      "Update von " SEP_FROM_VERSION " auf " SEP_TO_VERSION ", Verzeichnis \"x\" (aus /DIR)",
      "Update gestartet...",
      "Fehler bei Update (Das Verzeichnis \"x\" enth\xC3\xA4lt keine Quandelbrook3.exe)",
      "Ende mit Exit-Code 3",
  };
  ASSERT_EQ(lines.size(), want.size()) << Escaped(bytes);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // "2026-12-18T21:10:14.250+01:00 " then the text.
    ASSERT_GT(lines[i].size(), 30u);
    EXPECT_EQ(lines[i][4], '-');
    EXPECT_EQ(lines[i][10], 'T');
    EXPECT_EQ(lines[i][19], '.');
    EXPECT_TRUE(lines[i][23] == '+' || lines[i][23] == '-');
    EXPECT_EQ(lines[i][29], ' ');
    EXPECT_EQ(lines[i].substr(30), want[i]);
  }
  EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 3), std::string::npos);
}

TEST_F(Unattended, LogThatCannotBeWrittenChangesNothing) {
  const Installation inst(temp_.Sub("inst"));
  // A folder at the log's name.
  const RunResult run =
      RunToEnd(Setting("program"), "/S " + Dir(inst) + " " + Quote("/LOG=" + temp_.Sub("logs")));
  EXPECT_EQ(run.code, 0u);
  EXPECT_EQ(inst.Starts(), 1);
}

TEST_F(Unattended, CheckTellsWhatTheRunWouldGiveAndLeavesNothing) {
  {
    const Installation inst(temp_.Sub("ready"));
    ASSERT_TRUE(lookup_.SetInstallFolder(inst.Folder()));
    const std::vector<std::string> before = FolderNames(inst.Folder());
    const RunResult run = RunToEnd(Setting("program"), "/CHECK");
    ExpectNoWindow(run);
    EXPECT_EQ(run.code, 0u);
    EXPECT_EQ(FolderNames(inst.Folder()), before);
    EXPECT_EQ(inst.Starts(), 0);
  }
  {
    const Installation inst(temp_.Sub("no-tool"), false);
    const RunResult run = RunToEnd(Setting("program"), "/check " + Dir(inst));
    ExpectNoWindow(run);
    EXPECT_EQ(run.code, Code(TExitCode::LaunchFailed));
  }
  {
    const Installation inst(temp_.Sub("held"));
    ASSERT_TRUE(WriteWholeFile(inst.PackagePath(), "old\n"));
    HANDLE held =
        CreateFileA(inst.PackagePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const RunResult run = RunToEnd(Setting("program"), "/CHECK " + Dir(inst));
    CloseHandle(held);
    EXPECT_EQ(run.code, Code(TExitCode::WriteFailed));
  }
  ASSERT_TRUE(lookup_.RemoveKey());
  const RunResult absent = RunToEnd(Setting("program"), "/CHECK");
  ExpectNoWindow(absent);
  EXPECT_EQ(absent.code, Code(TExitCode::NoInstallation));
}

TEST_F(Unattended, DamagedPackageWritesNothing) {
  const Installation inst(temp_.Sub("inst"));
  const RunResult run = RunToEnd(Setting("flipped"), "/S " + Dir(inst));
  ExpectNoWindow(run);
  EXPECT_EQ(run.code, Code(TExitCode::PackageDamaged));
  EXPECT_FALSE(FileExists(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 0);

  // With the window: the error line in the log, no file, the button still offering the update.
  std::string log, button;
  const RunResult shown = PressOnce(Setting("flipped"), Dir(inst), inst, log, button);
  EXPECT_EQ(shown.code, 0u);
  EXPECT_EQ(log, std::string(texts::kUpdateStarted) + "\r\n" + texts::kUpdateErrorBegin +
                     texts::kPackageDamaged + texts::kUpdateErrorEnd);
  EXPECT_EQ(button, texts::kRunCaption);
  EXPECT_FALSE(FileExists(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 0);
}

TEST_F(Unattended, SecondRunFindsTheFirstInProgress) {
  const Hold hold;
  const Installation inst(temp_.Sub("inst"), true, "exit=0 hold=" + hold.Name());
  Program first;
  StartOptions options;
  options.arguments = "/S " + Dir(inst);
  ASSERT_TRUE(first.Start(Setting("program"), options));
  // Once the first run's tool runs, the first run holds the lock and has written its file.
  ASSERT_TRUE(Eventually(
      "the tool to start", [&] { return !inst.Record().empty(); }, nullptr, 60000));
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_TRUE(GetFileAttributesExA(inst.PackagePath().c_str(), GetFileExInfoStandard, &before));

  const std::string log = temp_.Sub("logs") + "\\l";
  const RunResult second = RunToEnd(Setting("program"), "/S " + Dir(inst) + " " + Quote("/LOG=" + log));
  EXPECT_EQ(second.code, Code(TExitCode::AlreadyRunning));
  const RunResult check = RunToEnd(Setting("program"), "/CHECK " + Dir(inst));
  EXPECT_EQ(check.code, Code(TExitCode::AlreadyRunning));
  WIN32_FILE_ATTRIBUTE_DATA after{};
  ASSERT_TRUE(GetFileAttributesExA(inst.PackagePath().c_str(), GetFileExInfoStandard, &after));
  EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0) << "rewritten meanwhile";
  EXPECT_EQ(inst.Starts(), 1);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(log, text));
  EXPECT_NE(text.find("Fehler bei Update (Ein anderes Update von Quandelbrook 3 l\xC3\xA4uft bereits"),
            std::string::npos)
      << Escaped(text);

  hold.Release();
  DWORD code = 1;
  ASSERT_TRUE(first.WaitExit(code, 60000));
  EXPECT_EQ(code, 0u);
  // Once it has ended, the next run goes ahead (the application back at its old version).
  ASSERT_TRUE(inst.PlaceExchanger());
  ASSERT_TRUE(inst.PlaceApplication());
  EXPECT_EQ(RunToEnd(Setting("program"), "/S " + Dir(inst)).code, 0u);
  EXPECT_EQ(inst.Starts(), 2);
}

// Every process under Wine is an elevated administrator, so the run checks its installation. Wine makes
// the DACL from the Unix mode: mode 0777 gives Everyone 0x1301ff, of which add file, add subfolder,
// delete child and delete (0x00010046) could change what the run writes or starts. Refused with 12,
// under /S and /CHECK: nothing written, nothing started, one error line naming the folder or file.
TEST_F(Unattended, ElevatedRunRefusesAnInstallationThatOthersMayChange) {
  struct Case {
    const char* name;
    // Sets up the installation in `inst`; gives the directory to run on and the refusal's text.
    bool (*setUp)(const Installation& inst, std::string& dir, std::string& refusal);
  };
  const Case cases[] = {
      {"the folder mode 0777",
       [](const Installation& inst, std::string& dir, std::string& refusal) {
         dir = inst.Folder();
         refusal = FormatText(texts::kTrustRight, {dir, "S-1-1-0", "0x00010046", ""});
         return SetEveryoneMayWrite(dir);
       }},
      {"the exchanger mode 0777",
       [](const Installation& inst, std::string& dir, std::string& refusal) {
         dir = inst.Folder();
         const std::string exchanger = dir + "\\" + texts::kExchangerFileName;
         refusal = FormatText(texts::kTrustRight, {exchanger, "S-1-1-0", "0x00010046", ""});
         return SetEveryoneMayWrite(exchanger);
       }},
      {"the folder a directory symlink",
       [](const Installation& inst, std::string& dir, std::string& refusal) {
         dir = inst.Folder() + "-link";
         refusal = FormatText(texts::kTrustReparsePoint, {dir});
         return wine_links::MakeDirectorySymlink(inst.Folder(), dir);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation inst(temp_.Sub("inst" + std::to_string(++n)));
    std::string dir, refusal;
    ASSERT_TRUE(c.setUp(inst, dir, refusal));
    const std::vector<std::string> before = FolderNames(inst.Folder());
    const std::string log = temp_.Path() + "\\run" + std::to_string(n) + ".log";
    const RunResult run =
        RunToEnd(Setting("program"), "/S " + Quote("/DIR=" + dir) + " " + Quote("/LOG=" + log));
    ExpectNoWindow(run);
    EXPECT_EQ(run.code, Code(TExitCode::ElevatedRunUnsafe));
    const RunResult check =
        RunToEnd(Setting("program"), "/CHECK " + Quote("/DIR=" + dir) + " " + Quote("/LOG=" + log));
    EXPECT_EQ(check.code, Code(TExitCode::ElevatedRunUnsafe));
    EXPECT_EQ(FolderNames(inst.Folder()), before);
    EXPECT_FALSE(FileExists(inst.PackagePath()));
    EXPECT_EQ(inst.Starts(), 0);
    const std::string header =
        Utf8(FormatText(texts::kRunHeader, {SEP_FROM_VERSION, SEP_TO_VERSION, dir, texts::kFromDirSwitch}));
    const std::vector<std::string> want = {
        header,
        texts::kUpdateStarted,
        Utf8(texts::kUpdateErrorBegin + refusal + texts::kUpdateErrorEnd),
        "Ende mit Exit-Code 12",
        header,
        Utf8(texts::kCheckStarted),
        Utf8(texts::kCheckErrorBegin + refusal + texts::kUpdateErrorEnd),
        "Ende mit Exit-Code 12",
    };
    EXPECT_EQ(LogLines(log), want);
  }
  // The link goes first, or the removal of the temporary folder would go through it.
  const std::string link = temp_.Path() + "\\inst3-link";
  if (!RemoveDirectoryA(link.c_str())) DeleteFileA(link.c_str());
}

// With a window: the error line after the start's, the button still offering the update, nothing
// written or started. Once the folder is 0755 again, the same installation is updated.
TEST_F(Unattended, WithTheWindowTheRefusalIsTheRunsErrorLine) {
  const Installation inst(temp_.Sub("inst"));
  ASSERT_TRUE(SetEveryoneMayWrite(inst.Folder()));
  std::string log, button;
  const RunResult shown = PressOnce(Setting("program"), Dir(inst), inst, log, button);
  EXPECT_EQ(shown.code, 0u);
  EXPECT_EQ(log, std::string(texts::kUpdateStarted) + "\r\n" + texts::kUpdateErrorBegin +
                     FormatText(texts::kTrustRight, {inst.Folder(), "S-1-1-0", "0x00010046", ""}) +
                     texts::kUpdateErrorEnd);
  EXPECT_EQ(button, texts::kRunCaption);
  EXPECT_FALSE(FileExists(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 0);

  ASSERT_TRUE(SetEveryoneMayWrite(inst.Folder(), false));
  EXPECT_EQ(RunToEnd(Setting("program"), "/S " + Dir(inst)).code, Code(TExitCode::Success));
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 1);
}

// Built with SEP_REFUSE_WRITABLE_INSTALLATION=OFF: the refusal's text as a warning line, and the run
// goes on.
TEST_F(Unattended, ABuildThatOnlyWarnsGoesOn) {
  const Installation inst(temp_.Sub("inst"));
  ASSERT_TRUE(SetEveryoneMayWrite(inst.Folder()));
  const std::string log = temp_.Path() + "\\run.log";
  EXPECT_EQ(RunToEnd(Setting("warning"), "/S " + Dir(inst) + " " + Quote("/LOG=" + log)).code,
            Code(TExitCode::Success));
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 1);
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_GE(lines.size(), 3u);
  // The run's first line names the update and the directory; the warning follows the start's line.
  EXPECT_EQ(lines[1], texts::kUpdateStarted);
  EXPECT_EQ(lines[2], Utf8(texts::kTrustWarningBegin +
                           FormatText(texts::kTrustRight, {inst.Folder(), "S-1-1-0", "0x00010046", ""})));
  EXPECT_EQ(lines.back(), "Ende mit Exit-Code 0");
}

// A hard link at the package file's name, planted to reach a file outside the folder: the run replaces
// the name, not that file's bytes, and the package stands alone and whole at its name.
TEST_F(Unattended, HardLinkAtThePackagesNameLeavesItsTargetAlone) {
  const Installation inst(temp_.Sub("inst"));
  const std::string victim = temp_.Sub("system") + "\\victim.dll";
  ASSERT_TRUE(WriteWholeFile(victim, "not the package\n"));
  ASSERT_TRUE(CreateHardLinkA(inst.PackagePath().c_str(), victim.c_str(), nullptr));
  EXPECT_EQ(RunToEnd(Setting("program"), "/S " + Dir(inst)).code, Code(TExitCode::Success));
  std::string content;
  ASSERT_TRUE(ReadWholeFile(victim, content));
  EXPECT_EQ(content, "not the package\n");
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  HANDLE file = CreateFileA(inst.PackagePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_TRUE(GetFileInformationByHandle(file, &info));
  CloseHandle(file);
  EXPECT_EQ(info.nNumberOfLinks, 1u);
  EXPECT_EQ(inst.Starts(), 1);
}

}  // namespace

// ---- The log file never hurts the run: what it refuses, and the folders it makes.

namespace {

using namespace e2e;

// The files of one installation and the program, as they were before a run; the application as the
// exchanger puts the new version in place.
struct RunFiles {
  explicit RunFiles(const Installation& inst)
      : exchanger(inst.Folder() + "\\" + texts::kExchangerFileName), application(inst.ApplicationPath()) {
    ReadWholeFile(exchanger, exchangerBytes);
    ReadWholeFile(StandIn(kStandInNewApplicationName), applicationBytes);
    ReadWholeFile(Setting("program"), programBytes);
  }
  void ExpectUnchanged() const {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(exchanger, bytes) && bytes == exchangerBytes) << "the exchanger changed";
    EXPECT_TRUE(ReadWholeFile(application, bytes) && bytes == applicationBytes) << "the application changed";
    EXPECT_TRUE(ReadWholeFile(Setting("program"), bytes) && bytes == programBytes) << "the program changed";
  }
  std::string exchanger, application;
  std::string exchangerBytes, applicationBytes, programBytes;
};

class UnattendedLog : public ::testing::Test {
 protected:
  std::string Run(const Installation& inst, const std::string& log) {
    const RunResult run =
        RunToEnd(Setting("program"), "/S " + Quote("/DIR=" + inst.Folder()) + " " + Quote("/LOG=" + log));
    EXPECT_EQ(run.code, Code(TExitCode::Success));
    std::string text;
    ReadWholeFile(log, text);
    return text;
  }

  TempFolder temp_;
};

TEST_F(UnattendedLog, NamingAFileOfTheRunLeavesItAndTheRunAsTheyWere) {
  const struct {
    const char* name;
    std::string (*log)(const Installation& inst);
    bool packageBefore;
  } cases[] = {
      {"the package file, not there yet", [](const Installation& i) { return i.PackagePath(); }, false},
      {"the package file", [](const Installation& i) { return i.PackagePath(); }, true},
      {"the package file through .. and in other case",
       [](const Installation& i) {
         std::string upper = i.Folder() + "\\..\\" + i.Folder().substr(i.Folder().rfind('\\') + 1) + "\\" +
                             texts::kPackageFileName;
         CharUpperA(&upper[0]);
         return upper;
       },
       false},
      {"the exchanger", [](const Installation& i) { return i.Folder() + "\\" + texts::kExchangerFileName; },
       false},
      {"the application", [](const Installation& i) { return i.Folder() + "\\" + texts::kApplicationExe; },
       false},
      {"the program", [](const Installation&) { return Setting("program"); }, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation inst(temp_.Sub("inst" + std::to_string(++n)));
    if (c.packageBefore) {
      ASSERT_TRUE(WriteWholeFile(inst.PackagePath(), "old\n"));
    }
    const RunFiles before(inst);
    Run(inst, c.log(inst));
    EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
    EXPECT_EQ(inst.Starts(), 1);
    before.ExpectUnchanged();
  }
}

TEST_F(UnattendedLog, MissingFoldersAreMade) {
  const Installation inst(temp_.Sub("inst"));
  const std::string text = Run(inst, temp_.Path() + "\\ProgramData\\Quandelbrook\\update-3.0.0.4.log");
  EXPECT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0) << Escaped(text);
  EXPECT_NE(text.find(texts::kUpdateStarted), std::string::npos) << Escaped(text);
  EXPECT_NE(text.find("Ende mit Exit-Code 0"), std::string::npos) << Escaped(text);
}

// A hard link at the log's name, to a file outside: that file stays as it was.
TEST_F(UnattendedLog, HardLinkAtTheLogsNameIsNotWritten) {
  const Installation inst(temp_.Sub("inst"));
  const std::string target = temp_.Sub("system") + "\\settings.ini";
  ASSERT_TRUE(WriteWholeFile(target, "[keep]\r\n"));
  const std::string log = temp_.Sub("logs") + "\\update.log";
  ASSERT_TRUE(CreateHardLinkA(log.c_str(), target.c_str(), nullptr));
  EXPECT_EQ(Run(inst, log), "[keep]\r\n");
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 1);
}

TEST_F(UnattendedLog, PathThroughADirectorySymlinkIsNotWritten) {
  const Installation inst(temp_.Sub("inst"));
  const std::string real = temp_.Sub("real");
  ASSERT_TRUE(wine_links::MakeDirectorySymlink(real, temp_.Path() + "\\link"));
  Run(inst, temp_.Path() + "\\link\\update.log");
  ASSERT_TRUE(inst.PlaceApplication());
  Run(inst, temp_.Path() + "\\link\\new\\update.log");
  EXPECT_EQ(FolderNames(real), std::vector<std::string>());
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 2);
}

}  // namespace
