// The unattended run's decisions from the installation's state: the order of its checks, the installed
// version against the update's, a rename that waits for a restart, and a window station nobody sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstallRules.h"
#include "RunOutcome.h"

namespace {

TFileVersion V(const char* text) {
  TFileVersion v;
  EXPECT_TRUE(ParseFileVersion(text, v)) << text;
  return v;
}

// Every step from `failing` on fails: the first of them, in the table's order, decides the code, and
// no step after it runs.
TEST(CheckOrder, TheFirstFailingCheckDecidesTheCode) {
  const struct {
    TRunStep failing;
    TExitCode code;
  } rows[] = {
      {TRunStep::Lock, TExitCode::AlreadyRunning},
      {TRunStep::Registry, TExitCode::RegistryError},
      {TRunStep::Directory, TExitCode::NoInstallation},
      {TRunStep::Version, TExitCode::DoesNotApply},
      {TRunStep::ElevatedRun, TExitCode::ElevatedRunUnsafe},
      {TRunStep::Application, TExitCode::ApplicationRunning},
      {TRunStep::Exchanger, TExitCode::LaunchFailed},
      {TRunStep::PackageFile, TExitCode::WriteFailed},
      {TRunStep::Integrity, TExitCode::PackageDamaged},
  };
  for (size_t row = 0; row < sizeof rows / sizeof rows[0]; ++row) {
    SCOPED_TRACE(static_cast<int>(rows[row].code));
    std::vector<TRunStep> ran;
    bool failing = false, ready = true;
    const TExitCode code = RunChecksInOrder(
        TRunStep::Lock,
        [&](TRunStep step) {
          ran.push_back(step);
          failing = failing || step == rows[row].failing;
          return failing ? TStepResult::Failed : TStepResult::Passed;
        },
        ready);
    EXPECT_EQ(code, rows[row].code);
    EXPECT_FALSE(ready);
    ASSERT_EQ(ran.size(), row + 1);
    for (size_t i = 0; i <= row; ++i) EXPECT_EQ(ran[i], rows[i].failing);
  }
}

TEST(CheckOrder, CommandLineComesFirstAndAllPassingMeansReady) {
  EXPECT_EQ(kCheckOrder[0], TRunStep::CommandLine);
  EXPECT_EQ(ExitCodeForFailure(TRunStep::CommandLine, false), TExitCode::BadCommandLine);
  bool ready = false;
  int calls = 0;
  EXPECT_EQ(RunChecksInOrder(
                TRunStep::CommandLine, [&](TRunStep) { return ++calls, TStepResult::Passed; }, ready),
            TExitCode::Success);
  EXPECT_TRUE(ready);
  EXPECT_EQ(calls, static_cast<int>(sizeof kCheckOrder / sizeof kCheckOrder[0]));
}

// An installation already current ends the run with 0 at the version step: nothing after it runs, and
// the run is not "ready" to write.
TEST(CheckOrder, AnInstallationAlreadyCurrentFinishesAtTheVersion) {
  std::vector<TRunStep> ran;
  bool ready = true;
  const TExitCode code = RunChecksInOrder(
      TRunStep::Lock,
      [&](TRunStep step) {
        ran.push_back(step);
        return step == TRunStep::Version ? TStepResult::Finished : TStepResult::Passed;
      },
      ready);
  EXPECT_EQ(code, TExitCode::Success);
  EXPECT_FALSE(ready);
  EXPECT_EQ(ran.back(), TRunStep::Version);
}

TEST(CheckOrder, AfterTheExchangerTheVersionOrAPendingRenameDecides) {
  EXPECT_EQ(VerifiedOutcome(true, false), TExitCode::Success);
  EXPECT_EQ(VerifiedOutcome(true, true), TExitCode::Success);
  EXPECT_EQ(VerifiedOutcome(false, true), TExitCode::RestartRequired);
  EXPECT_EQ(VerifiedOutcome(false, false), TExitCode::NotUpdated);
  EXPECT_EQ(static_cast<uint32_t>(TExitCode::RestartRequired), 3010u);
  EXPECT_EQ(static_cast<uint32_t>(TExitCode::AlreadyRunning), 1618u);
}

TEST(FileVersion, InstalledAgainstTheUpdate) {
  const TFileVersion from = V("3.0.0.3"), to = V("3.0.0.4");
  const struct {
    const char* installed;  // null: none could be read
    TVersionVerdict verdict;
  } rows[] = {
      {"3.0.0.3", TVersionVerdict::Applies},
      {"3.0.0.4", TVersionVerdict::Current},
      {"3.0.0.5", TVersionVerdict::Current},
      {"3.1.0.0", TVersionVerdict::Current},
      {"4.0.0.0", TVersionVerdict::Current},
      {"3.0.0.2", TVersionVerdict::DoesNotApply},
      {"2.9.65535.65535", TVersionVerdict::DoesNotApply},
      {"0.0.0.0", TVersionVerdict::DoesNotApply},
      // Each part counts as a number, not as text: 3.0.0.10 is newer than 3.0.0.4.
      {"3.0.0.10", TVersionVerdict::Current},
      {nullptr, TVersionVerdict::DoesNotApply},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.installed ? row.installed : "none");
    const TFileVersion installed = row.installed ? V(row.installed) : TFileVersion{};
    EXPECT_EQ(JudgeInstalledVersion(row.installed != nullptr, installed, from, to), row.verdict);
  }
  // An update that skips versions applies only to its own old one, not to those between.
  EXPECT_EQ(JudgeInstalledVersion(true, V("3.0.0.5"), V("3.0.0.4"), V("3.0.0.7")),
            TVersionVerdict::DoesNotApply);
}

TEST(FileVersion, FromTheResourceHalvesAndAsText) {
  const TFileVersion v = FileVersionFromHalves(0x00030001, 0x0002FFFF);
  EXPECT_EQ(FormatFileVersion(v), "3.1.2.65535");
  TFileVersion parsed;
  for (const char* bad :
       {"", "3.0.0", "3.0.0.4.1", "3.0.0.x", "3..0.4", "3.0.0.65536", "-3.0.0.4", "3.0.0.4 "}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseFileVersion(bad, parsed));
  }
}

TEST(PendingRename, OnlyAFileInTheInstallationFolderCounts) {
  using namespace std::string_literals;
  const std::string folder = "C:\\Program Files\\Quandelbrook 3";
  const struct {
    std::string operations;
    bool counts;
  } rows[] = {
      {"\\??\\C:\\Program Files\\Quandelbrook 3\\Quandelbrook3.new\0!\\??\\C:\\Program Files\\Quandelbrook 3\\Quandelbrook3.exe\0\0"s,
       true},
      // The target alone, in another case, or the source of a deletion.
      {"\\??\\C:\\Temp\\x.exe\0!\\??\\c:\\program files\\QUANDELBROOK 3\\q.dll\0\0"s, true},
      {"\\??\\C:\\Program Files\\Quandelbrook 3\\old.dll\0\0\0"s, true},
      {"\\??\\C:\\Program Files\\Quandelbrook 3\\bin\\old.dll\0\0\0"s, true},
      // Another folder, one whose name only begins alike, the folder itself, nothing.
      {"\\??\\C:\\Windows\\a.dll\0!\\??\\C:\\Windows\\b.dll\0\0"s, false},
      {"\\??\\C:\\Program Files\\Quandelbrook 30\\a.dll\0\0\0"s, false},
      {"\\??\\C:\\Program Files\\Quandelbrook 3\0\0\0"s, false},
      {""s, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operations);
    EXPECT_EQ(RenameWaitsInFolder(row.operations, folder), row.counts);
    EXPECT_EQ(RenameWaitsInFolder(row.operations, folder + "\\"), row.counts);
  }
}

TEST(WindowStation, ARunNobodyCanSeeIsToldApart) {
  const struct {
    bool flagsRead;
    uint32_t flags;
    bool sessionRead;
    uint32_t session;
    bool visible;
  } rows[] = {
      {true, 1, true, 1, true},    // WinSta0 of a user's session
      {true, 0, true, 1, false},   // a station of its own, without WSF_VISIBLE
      {true, 1, true, 0, false},   // session 0: services, SYSTEM
      {true, 0, true, 0, false},   // a service's own station
      {false, 0, true, 1, true},   // nothing read against it: as a user's desktop
      {false, 0, false, 0, true},  //
      {true, 1, false, 0, true},   //
      {false, 0, true, 0, false},  // session 0 alone is enough
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << row.flagsRead << " " << row.flags << " " << row.sessionRead << " " << row.session);
    EXPECT_EQ(WindowCanBeSeen(row.flagsRead, row.flags, row.sessionRead, row.session), row.visible);
  }
}

}  // namespace
