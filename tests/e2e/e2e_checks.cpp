// The checks of an unattended run against the installation's state, run as a distribution tool runs the
// real program: the installed version before and after the exchanger, the running application, a run
// killed while its exchanger works, an exchanger that Windows cannot start, the registry's folder, a
// full disk, and a window station that nobody can see.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "LibTexts.h"
#include "ProgramTexts.h"
#include "RunOutcome.h"
#include "SysUtils.h"
#include "driver/Driver.h"
#include "driver/Runs.h"
#include "driver/Setup.h"
#include "exchanger_files.h"
#include "win/SysText.h"

namespace {

using namespace e2e;

// A run that must show no window at all.
RunResult RunSilent(const std::string& path, const std::string& arguments) {
  // Each run made through here is also checked for windows, on top of the exit code that the
  // caller compares.
  const RunResult run = RunToEnd(path, arguments);
  ExpectNoWindow(run);
  return run;
}

// Each line, the last included, gets a newline, and an empty list gives an empty text. It serves
// as the message of failed checks and as one text to search where a line's position in the log
// does not matter.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// The installation wrote nothing and started nothing.
void ExpectUntouched(const Installation& inst, const std::vector<std::string>& before) {
  // `before` must be listed after the test has put its own files in place, since a name added
  // later counts as a trace of the run. The logs do not disturb the comparison: Log() puts them
  // beside the installation, not in it.
  EXPECT_FALSE(FileExists(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 0);
  EXPECT_EQ(FolderNames(inst.Folder()), before);
}

// The framework makes a new fixture for each test, so no folder or registry setting is carried
// over through these members. `temp_` is declared first and so goes last, after `lookup_`.
class Checks : public ::testing::Test {
 protected:
  // The switch and the folder are quoted together, so that a blank in the temporary path does not
  // split the argument in two.
  std::string Dir(const Installation& inst) const { return Quote("/DIR=" + inst.Folder()); }
  std::string Log(const std::string& name) { return temp_.Path() + "\\" + name + ".log"; }

  TempFolder temp_;
  // Used by the tests that give no /DIR; the others name their folder on the command line and do
  // not touch it.
  LookupValue lookup_;
};

TEST_F(Checks, TheUpdateEndsWithTheNewVersionInPlace) {
  const Installation inst(temp_.Sub("inst"));
  const std::string log = Log("run");
  const RunResult run = RunSilent(Setting("program"), "/S " + Dir(inst) + " " + Quote("/LOG=" + log));
  EXPECT_EQ(run.code, Code(TExitCode::Success));
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  EXPECT_EQ(inst.Record()["application_updated"], "1");
  EXPECT_EQ(inst.Starts(), 1);
  const std::vector<std::string> lines = LogLines(log);
  // The lines are counted from the end, so whatever the log says earlier does not matter. The size
  // must be asserted first: with four lines, size() - 5 would wrap round to a huge index.
  ASSERT_GE(lines.size(), 5u) << Joined(lines);
  EXPECT_EQ(lines[lines.size() - 5], texts::kExchangeStarted) << Joined(lines);
  EXPECT_EQ(lines[lines.size() - 4], "ExeExchange beendet mit Exit-Code 0");
  // Only the first seven characters are compared; the rest of the line is left open. A shorter
  // line simply compares unequal.
  EXPECT_EQ(lines[lines.size() - 3].compare(0, 7, "Fertig!"), 0) << lines[lines.size() - 3];
  EXPECT_EQ(lines[lines.size() - 2], "Quandelbrook 3 ist jetzt auf Version " SEP_TO_VERSION ".");
  EXPECT_EQ(lines.back(), "Ende mit Exit-Code 0");
}

// A rename in the installation folder that waits for a restart, recorded as the system records it;
// the value is put back as it was when the object goes.
class PendingRename {
 public:
  // Opening the key can fail for lack of rights. The old value is then not read and the destructor
  // leaves the registry alone, while Made() still tells whether the rename was recorded.
  explicit PendingRename(const std::string& folder) {
    const char* key = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
    DWORD size = 0;
    // With no buffer given, the query only reports the size. A value that is absent leaves `had_`
    // false, and the destructor then deletes what the rename created instead of writing an empty
    // value.
    had_ = key_ && RegQueryValueExA(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
    if (had_) {
      // The string serves as a plain byte buffer: the value is a list of texts with null
      // characters between them, so its length must come from `size` and not from a terminator.
      old_.resize(size);
      RegQueryValueExA(key_, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&old_[0]), &size);
    }
    const std::string source = folder + "\\Quandelbrook3.new";
    WriteWholeFile(source, "new");
    // The delayed move only records the pair of names. Both files stay as they are until a
    // restart, so the application in the folder keeps its old version during the test.
    made_ = MoveFileExA(source.c_str(), (folder + "\\" + texts::kApplicationExe).c_str(),
                        MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
  }
  ~PendingRename() {
    if (!key_) return;
    if (had_)
      RegSetValueExA(key_, kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(old_.data()),
                     static_cast<DWORD>(old_.size()));
    else
      RegDeleteValueA(key_, kValue);
    RegCloseKey(key_);
  }
  bool Made() const { return made_; }

 private:
  // The system keeps delayed moves in this value, so putting the old content back also cancels the
  // rename made here.
  static constexpr const char* kValue = "PendingFileRenameOperations";
  HKEY key_ = nullptr;
  bool had_ = false, made_ = false;
  std::string old_;
};

// In each of these runs the exchanger ends without replacing the application. What the program
// reports then depends on whether a rename is pending in that same folder: 11 without one, 3010
// with one.
TEST_F(Checks, AnExchangerThatLeavesTheOldVersionIsReported) {
  {
    SCOPED_TRACE("not updated");
    const Installation inst(temp_.Sub("left"), true, "update=0");
    const std::string log = Log("left");
    const RunResult run = RunSilent(Setting("program"), "/S " + Dir(inst) + " " + Quote("/LOG=" + log));
    EXPECT_EQ(run.code, Code(TExitCode::NotUpdated));
    // The package was written all the same, so the failure comes from the version found afterwards
    // and not from an earlier refusal.
    EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "ExeExchange ist beendet, aber Quandelbrook 3 ist auf Version " SEP_FROM_VERSION
              " statt " SEP_TO_VERSION ".");
    EXPECT_EQ(lines.back(), "Ende mit Exit-Code 11");
  }
  {
    SCOPED_TRACE("a rename waits for a restart");
    const Installation inst(temp_.Sub("pending"), true, "update=0");
    // It lives to the end of the block, so the rename is still recorded while the run on the other
    // folder below is made. Being declared after `inst`, it goes first, and the registry is put
    // back before the installation goes.
    const PendingRename pending(inst.Folder());
    ASSERT_TRUE(pending.Made());
    const std::string log = Log("pending");
    const RunResult run = RunSilent(Setting("program"), "/S " + Dir(inst) + " " + Quote("/LOG=" + log));
    EXPECT_EQ(run.code, Code(TExitCode::RestartRequired));
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("ein Neustart ist erforderlich"), std::string::npos)
        << Joined(lines);
    EXPECT_EQ(lines.back(), "Ende mit Exit-Code 3010");
    // A rename elsewhere does not count: the next installation still gets 11.
    const Installation other(temp_.Sub("other"), true, "update=0");
    EXPECT_EQ(RunSilent(Setting("program"), "/S " + Dir(other)).code, Code(TExitCode::NotUpdated));
  }
}

TEST_F(Checks, AnInstallationAtTheNewVersionOrNewerIsLeftAlone) {
  // The two cases are the version that the update brings and a far newer one. A part of a file
  // version has 16 bits, so 65535 is the highest first part there is.
  for (const char* version : {SEP_TO_VERSION, "65535.0.0.0"}) {
    SCOPED_TRACE(version);
    const Installation inst(temp_.Sub(std::string("at-") + version));
    ASSERT_TRUE(
        CopyFileA(StandIn(kStandInNewApplicationName).c_str(), inst.ApplicationPath().c_str(), FALSE));
    // The version is stamped after the copy; the other way round, the copy would bring its own
    // version back.
    ASSERT_TRUE(SetFileVersion(inst.ApplicationPath(), version));
    const std::vector<std::string> before = FolderNames(inst.Folder());
    const std::string log = Log(std::string("at-") + version);
    EXPECT_EQ(RunSilent(Setting("program"), "/S " + Dir(inst) + " " + Quote("/LOG=" + log)).code,
              Code(TExitCode::Success));
    EXPECT_EQ(RunSilent(Setting("program"), "/CHECK " + Dir(inst)).code, Code(TExitCode::Success));
    ExpectUntouched(inst, before);
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("nichts zu tun"), std::string::npos) << Joined(lines);
    // The line must name the installed version. For 65535.0.0.0 this tells it apart from a line
    // that merely repeats the update's own version.
    EXPECT_NE(lines[lines.size() - 2].find(version), std::string::npos) << Joined(lines);
  }
}

TEST_F(Checks, AnotherVersionOrNoneIsRefused) {
  const struct {
    const char* name;
    const char* file;     // "standin", "empty" or "fixture" (a program without a version resource)
    const char* version;  // given to the stand-in
    const char* inLog;
  } cases[] = {
      {"older", "standin", "0.0.0.1", "installiert ist Version 0.0.0.1"},
      {"empty file", "empty", nullptr, "installiert ist Version unbekannt"},
      {"no version resource", "fixture", nullptr, "installiert ist Version unbekannt"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation inst(temp_.Sub("v" + std::to_string(++n)));
    const std::string file = c.file;
    if (file == "empty") {
      // The file exists but has no version to read, so the run must report an unknown version and
      // not a missing installation.
      ASSERT_TRUE(WriteWholeFile(inst.ApplicationPath(), ""));
    } else if (file == "fixture") {
      ASSERT_TRUE(CopyFileA(Setting("fixture").c_str(), inst.ApplicationPath().c_str(), FALSE));
    } else {
      ASSERT_TRUE(SetFileVersion(inst.ApplicationPath(), c.version));
    }
    const std::vector<std::string> before = FolderNames(inst.Folder());
    const std::string log = Log("v" + std::to_string(n));
    EXPECT_EQ(RunSilent(Setting("program"), "/S " + Dir(inst) + " " + Quote("/LOG=" + log)).code,
              Code(TExitCode::DoesNotApply));
    EXPECT_EQ(RunSilent(Setting("program"), "/CHECK " + Dir(inst)).code, Code(TExitCode::DoesNotApply));
    ExpectUntouched(inst, before);
    const std::string all = Joined(LogLines(log));
    // The log is compared as UTF-8, hence the two bytes for the umlaut. The escape ends at the "r"
    // because that is no hexadecimal digit; a letter from a to f there would be taken into it.
    EXPECT_NE(all.find("Dieses Update ist f\xC3\xBCr Version " SEP_FROM_VERSION), std::string::npos) << all;
    EXPECT_NE(all.find(c.inLog), std::string::npos) << all;
  }
}

TEST_F(Checks, ABuildWithoutTheVersionChecksRunsAsBefore) {
  // The regular program would refuse the empty application file before the exchanger, and would
  // report 11 after an exchanger that updates nothing. Success here needs both version checks to
  // be absent.
  const Installation inst(temp_.Sub("inst"), true, "update=0");
  ASSERT_TRUE(WriteWholeFile(inst.ApplicationPath(), ""));
  EXPECT_EQ(RunSilent(Setting("unchecked"), "/CHECK " + Dir(inst)).code, Code(TExitCode::Success));
  EXPECT_EQ(RunSilent(Setting("unchecked"), "/S " + Dir(inst)).code, Code(TExitCode::Success));
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 1);
}

TEST_F(Checks, ARunningApplicationIsLeftAlone) {
  const Installation inst(temp_.Sub("inst"));
  // Declared before the application that waits on it, so that it still exists when the
  // application's object goes, even if an assertion ends the test early.
  const Hold hold;
  Program application;
  StartOptions options;
  options.arguments = "hold=" + hold.Name();
  ASSERT_TRUE(application.Start(inst.ApplicationPath(), options));
  const std::vector<std::string> before = FolderNames(inst.Folder());
  // The directory as given, and by its short name: the same file either way.
  char shortName[MAX_PATH] = "";
  GetShortPathNameA(inst.Folder().c_str(), shortName, MAX_PATH);
  // Where the volume keeps no short names, the system gives the long path back and both passes use
  // the same text.
  for (const std::string& dir : {inst.Folder(), std::string(shortName)}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(RunSilent(Setting("program"), "/S " + Quote("/DIR=" + dir)).code,
              Code(TExitCode::ApplicationRunning));
    EXPECT_EQ(RunSilent(Setting("program"), "/CHECK " + Quote("/DIR=" + dir)).code,
              Code(TExitCode::ApplicationRunning));
  }
  ExpectUntouched(inst, before);
  hold.Release();
  DWORD code = 1;
  ASSERT_TRUE(application.WaitExit(code));
  // The same installation is updated once the application has ended, so the refusals above came
  // from the running process alone.
  EXPECT_EQ(RunSilent(Setting("program"), "/S " + Dir(inst)).code, Code(TExitCode::Success));
}

// As a distribution tool's time-out does it: the first run is ended by force while its exchanger
// works; a second run at once must leave the package file to that exchanger.
TEST_F(Checks, TheLockOutlivesAKilledRunWhileItsExchangerWorks) {
  const Hold hold;
  const Installation inst(temp_.Sub("inst"), true, "exit=0 hold=" + hold.Name());
  Program first;
  StartOptions options;
  options.arguments = "/S " + Dir(inst);
  ASSERT_TRUE(first.Start(Setting("program"), options));
  // The first run may be killed only after its exchanger has left a record. Killed earlier, it
  // would leave no exchanger behind to keep the lock.
  ASSERT_TRUE(Eventually(
      "the tool to start", [&] { return !inst.Record().empty(); }, nullptr, 60000));
  first.Terminate();
  DWORD code = 0;
  ASSERT_TRUE(first.WaitExit(code));
  std::string package;
  ASSERT_TRUE(e2e::ReadWholeFile(inst.PackagePath(), package));
  WIN32_FILE_ATTRIBUTE_DATA before{};
  ASSERT_TRUE(GetFileAttributesExA(inst.PackagePath().c_str(), GetFileExInfoStandard, &before));

  const std::string log = Log("second");
  EXPECT_EQ(RunSilent(Setting("program"), "/S " + Dir(inst) + " " + Quote("/LOG=" + log)).code,
            Code(TExitCode::AlreadyRunning));
  EXPECT_EQ(RunSilent(Setting("program"), "/CHECK " + Dir(inst)).code, Code(TExitCode::AlreadyRunning));
  WIN32_FILE_ATTRIBUTE_DATA after{};
  ASSERT_TRUE(GetFileAttributesExA(inst.PackagePath().c_str(), GetFileExInfoStandard, &after));
  // The content alone would not show a second write, since the second run carries the same
  // package. The time of the last write does.
  EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0) << "rewritten meanwhile";
  EXPECT_TRUE(HoldsThePackage(inst.PackagePath()));
  EXPECT_EQ(inst.Starts(), 1);
  EXPECT_NE(Joined(LogLines(log)).find("Ein anderes Update von Quandelbrook 3 l\xC3\xA4uft bereits"),
            std::string::npos);

  // Once the exchanger has ended, the lock is free again.
  hold.Release();
  // Releasing the hold only lets the tool go on. The next run has to wait for its end mark, or it
  // could still meet the lock.
  ASSERT_TRUE(Eventually("the tool to end", [&] { return inst.Record().count("ended_exit_code") == 1; }));
  // With the new version already in place, the last run would succeed without an exchanger. The
  // application is therefore placed afresh, and the count of two below proves that the exchanger
  // really ran again.
  ASSERT_TRUE(inst.PlaceApplication());
  EXPECT_EQ(RunSilent(Setting("program"), "/S " + Dir(inst)).code, Code(TExitCode::Success));
  EXPECT_EQ(inst.Starts(), 2);
}

TEST_F(Checks, AnExchangerThatWindowsCannotStartGivesSix) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"text", "not a program\r\n"},
      {"MZ and junk", "MZ" + std::string(200, '\x5A')},
  };
  int n = 0;
  // The second case begins with the two letters of a real program file, so looking at those alone
  // would not be enough to refuse it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installation inst(temp_.Sub("x" + std::to_string(++n)));
    ASSERT_TRUE(WriteWholeFile(inst.Folder() + "\\" + texts::kExchangerFileName, c.bytes));
    const std::vector<std::string> before = FolderNames(inst.Folder());
    EXPECT_EQ(RunSilent(Setting("program"), "/CHECK " + Dir(inst)).code, Code(TExitCode::LaunchFailed));
    EXPECT_EQ(RunSilent(Setting("program"), "/S " + Dir(inst)).code, Code(TExitCode::LaunchFailed));
    ExpectUntouched(inst, before);
  }
}

TEST_F(Checks, TheRegistrysFolderMustHoldTheApplication) {
  const Installation inst(temp_.Sub("inst"));
  // The folder itself stays, so the first half tests a registry entry that leads to an existing
  // folder without the application.
  ASSERT_TRUE(DeleteFileA(inst.ApplicationPath().c_str()));
  ASSERT_TRUE(lookup_.SetInstallFolder(inst.Folder()));
  const std::vector<std::string> before = FolderNames(inst.Folder());
  EXPECT_EQ(RunSilent(Setting("program"), "/S").code, Code(TExitCode::NoInstallation));
  EXPECT_EQ(RunSilent(Setting("program"), "/CHECK").code, Code(TExitCode::NoInstallation));
  ExpectUntouched(inst, before);
  // The folder gone altogether: the same.
  ASSERT_TRUE(lookup_.SetInstallFolder(temp_.Path() + "\\gone"));
  EXPECT_EQ(RunSilent(Setting("program"), "/S").code, Code(TExitCode::NoInstallation));
  EXPECT_EQ(RunSilent(Setting("program"), "/CHECK").code, Code(TExitCode::NoInstallation));
  // Neither run may create the missing folder on its way to the refusal.
  EXPECT_EQ(GetFileAttributesA((temp_.Path() + "\\gone").c_str()), INVALID_FILE_ATTRIBUTES);
}

// With a window, the registry's directory is taken as it is: the field shows it.
TEST_F(Checks, WithAWindowTheRegistrysFolderIsTakenAsItIs) {
  const Installation inst(temp_.Sub("inst"));
  ASSERT_TRUE(DeleteFileA(inst.ApplicationPath().c_str()));
  ASSERT_TRUE(lookup_.SetInstallFolder(inst.Folder()));
  Program program;
  ASSERT_TRUE(program.Start(Setting("program")));
  HWND main = nullptr;
  ASSERT_TRUE(program.WaitMain(main));
  EXPECT_TRUE(WaitText(Child(main, "Edit"), inst.Folder() + "\\"));
  PostMessageA(main, WM_CLOSE, 0, 0);
  // Preset to a value other than the expected 0, so that a code never filled in cannot pass for
  // success.
  DWORD code = 1;
  ASSERT_TRUE(program.WaitExit(code));
  EXPECT_EQ(code, 0u);
}

// A small filesystem (fulldisk.sh mounts it, reached through the Unix root's drive): the check says
// what the run then does.
TEST_F(Checks, FullDiskGivesFiveForTheCheckAsForTheRun) {
  const std::string& root = Setting("fulldisk");
  if (root.empty()) GTEST_SKIP() << "no small filesystem given (--fulldisk)";
  const Installation inst(root + "\\inst");
  ULARGE_INTEGER available{};
  // Measured after the installation was set up, because its files take space on the same small
  // filesystem.
  ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr));
  std::string package;
  ASSERT_TRUE(e2e::ReadWholeFile(Setting("package"), package));
  // Filled to leave less than the package needs.
  ASSERT_GT(available.QuadPart, package.size() / 2);
  // The assertion above keeps this unsigned subtraction from wrapping. With 5,000,000 bytes free
  // and a package of 1,000,000, the filler takes 4,500,000 and leaves 500,000, half of what the
  // package needs. It lies beside the installation folder, so the listing below does not contain
  // it.
  ASSERT_TRUE(WriteWholeFile(root + "\\filler", std::string(available.QuadPart - package.size() / 2, '\0')));
  const std::vector<std::string> before = FolderNames(inst.Folder());
  // The log goes to the temporary folder and not to the filled filesystem, where there might be no
  // room for it.
  const std::string log = Log("fulldisk");
  EXPECT_EQ(RunSilent(Setting("program"), "/CHECK " + Dir(inst) + " " + Quote("/LOG=" + log)).code,
            Code(TExitCode::WriteFailed));
  EXPECT_EQ(RunSilent(Setting("program"), "/S " + Dir(inst)).code, Code(TExitCode::WriteFailed));
  // The real write's message for the package file, with the system's text for a full disk.
  const std::string lines = Joined(LogLines(log));
  EXPECT_NE(lines.find(Utf8(
                FormatText(libtexts::kFCreateError, {inst.PackagePath(), SysErrorMessage(ERROR_DISK_FULL)}))),
            std::string::npos)
      << lines;
  EXPECT_EQ(inst.Starts(), 0);
  EXPECT_EQ(FolderNames(inst.Folder()), before);
  // This installation does not lie in `temp_`, so its files and the filler are removed by hand to
  // give the small filesystem its space back.
  DeleteFileA((root + "\\filler").c_str());
  RemoveTree(inst.Folder());
}

// A window station of the test's own, with a desktop in it: what a run as SYSTEM in session 0 sees.
class InvisibleStation {
 public:
  InvisibleStation() {
    // The process id keeps apart the stations of test processes that run at the same time.
    name_ = "sep-e2e-" + std::to_string(GetCurrentProcessId());
    station_ = CreateWindowStationA(name_.c_str(), 0, GENERIC_ALL, nullptr);
    if (!station_) return;
    HWINSTA own = GetProcessWindowStation();
    // A desktop is made on the caller's station.
    if (SetProcessWindowStation(station_)) {
      // The process moves to the new station only for this call and returns at once, so that the
      // test program's own windows stay on its usual desktop.
      desktop_ = CreateDesktopA("Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
      SetProcessWindowStation(own);
    }
  }
  ~InvisibleStation() {
    if (desktop_) CloseDesktop(desktop_);
    if (station_) CloseWindowStation(station_);
  }
  // The desktop is made only once the station exists, so this one handle answers for both.
  bool Ready() const { return desktop_ != nullptr; }
  // Starts `command` there and waits for its end.
  bool Run(const std::string& command, DWORD& code) const {
    // The call takes writable texts for the command line and the desktop, so both are copied into
    // strings that live until it returns. With no separate program name given, the program is read
    // from the start of the line, which is why callers quote its path.
    std::string line = command;
    std::string where = name_ + "\\Default";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = &where[0];
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      return false;
    // A run that waits for a click it cannot get never ends: the deadline tells.
    const bool ended = WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0;
    // `code` counts only when the result is true: after a time-out the process has been ended by
    // force, and if it could not be started `code` is left as it was.
    if (!ended) TerminateProcess(info.hProcess, 1);
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return ended;
  }

 private:
  std::string name_;
  HWINSTA station_ = nullptr;
  HDESK desktop_ = nullptr;
};

TEST_F(Checks, WhereNobodyCanSeeAWindowTheRunEndsAtOnce) {
  const InvisibleStation station;
  ASSERT_TRUE(station.Ready()) << GetLastError();
  const Installation inst(temp_.Sub("inst"));
  // The registry leads to a complete installation, so the refusals below cannot come from a
  // missing one.
  ASSERT_TRUE(lookup_.SetInstallFolder(inst.Folder()));
  const std::vector<std::string> before = FolderNames(inst.Folder());
  // None of these is a valid unattended call: nothing at all, switches run together, a doubled
  // slash, a value where none belongs, and a question for help. Each would need a window to say
  // so.
  for (const char* arguments : {"", "/S/CHECK", "//S", "/S=", "/?"}) {
    SCOPED_TRACE(arguments);
    // The arguments contain characters that a file name cannot hold, so their length names the
    // log: "/S/CHECK" gives station8.log.
    const std::string log = Log("station" + std::to_string(std::string(arguments).size()));
    DWORD code = 0;
    ASSERT_TRUE(station.Run(Quote(Setting("program")) + " " + arguments + " " + Quote("/LOG=" + log), code))
        << "the run did not end";
    EXPECT_EQ(code, Code(TExitCode::BadCommandLine));
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("Kein sichtbarer Desktop"), std::string::npos) << Joined(lines);
    EXPECT_EQ(lines.back(), "Ende mit Exit-Code 2");
  }
  // This must come before the last run, which does write the package and start the exchanger.
  ExpectUntouched(inst, before);
  // The control: unattended, the same station runs the update.
  DWORD code = 1;
  ASSERT_TRUE(station.Run(Quote(Setting("program")) + " /S", code));
  EXPECT_EQ(code, Code(TExitCode::Success));
  EXPECT_EQ(inst.Starts(), 1);
}

}  // namespace
