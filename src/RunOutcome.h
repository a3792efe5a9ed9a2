// How an unattended run ends: its exit code, and the lines that its log file receives. Portable: no
// Windows headers.
#pragma once

#include <cstdint>
#include <string>

// The codes that distribution tools read. 1618 is the system's ERROR_INSTALL_ALREADY_RUNNING, on which
// those tools retry by themselves; 3010 is ERROR_SUCCESS_REBOOT_REQUIRED, which they all read as "done
// once the machine restarts".
enum class TExitCode : uint32_t {
  Success = 0,
  LayoutUnreadable = 1,
  BadCommandLine = 2,
  NoInstallation = 3,
  RegistryError = 4,
  WriteFailed = 5,
  LaunchFailed = 6,
  PackageDamaged = 7,
  ApplicationRunning = 8,
  ExchangerCrashed = 9,
  DoesNotApply = 10,
  NotUpdated = 11,
  ElevatedRunUnsafe = 12,
  AlreadyRunning = 1618,
  RestartRequired = 3010,
};

// The steps of a run in which an error can be raised. The checks before the first write are taken in
// the order of kCheckOrder; Write and Launch come after them.
enum class TRunStep {
  CommandLine,  // the entry's, before any run
  Lock,         // another run holds the lock, or an exchanger of this installation still runs
  Registry,     // the registry value cannot be read
  Directory,    // no directory, or one without the application
  Version,      // the installed version is not the one that the update replaces
  ElevatedRun,  // the elevated run's own safety check
  Application,  // the application runs
  Exchanger,    // the exchanger is missing or no program that Windows can start
  PackageFile,  // the package file cannot be created or replaced, or does not fit
  Integrity,    // the carried package's digest
  Write,
  Launch,
};

// One order for every unattended run and its check: the first step that fails decides the code.
inline constexpr TRunStep kCheckOrder[] = {
    TRunStep::CommandLine, TRunStep::Lock,        TRunStep::Registry,    TRunStep::Directory,
    TRunStep::Version,     TRunStep::ElevatedRun, TRunStep::Application, TRunStep::Exchanger,
    TRunStep::PackageFile, TRunStep::Integrity,
};

// The code for an error raised in `step`; `crashed` tells a launch whose program died of an exception
// from one that could not be started or waited for.
TExitCode ExitCodeForFailure(TRunStep step, bool crashed);

enum class TStepResult {
  Passed,
  Failed,    // the code is the step's
  Finished,  // nothing more to do: the run ends with 0 here (an installation already current)
};

// Takes the checks of kCheckOrder from `first` on, each through `check(step)`, and stops at the first
// that does not pass. Returns that step's code, or Success; `ready` tells whether every check passed.
template <class Check>
TExitCode RunChecksInOrder(TRunStep first, Check&& check, bool& ready) {
  ready = false;
  bool started = false;
  for (const TRunStep step : kCheckOrder) {
    started = started || step == first;
    if (!started) continue;
    const TStepResult result = check(step);
    if (result == TStepResult::Failed) return ExitCodeForFailure(step, false);
    if (result == TStepResult::Finished) return TExitCode::Success;
  }
  ready = true;
  return TExitCode::Success;
}

// After the exchanger ended: the installed version, and whether a rename in the installation folder
// waits for a restart, give the run's code.
TExitCode VerifiedOutcome(bool current, bool restartPending);

// A local time as the system gives it, with the minutes to add to reach UTC (the system's bias).
struct TLocalStamp {
  int Year, Month, Day, Hour, Minute, Second, Milliseconds;
  int BiasMinutes;
};

// "2026-12-18T21:10:14.250+01:00": ISO 8601, local time with its offset from UTC.
std::string FormatStamp(const TLocalStamp& stamp);

// One log entry: the stamp, a blank, the message on one line (each line break inside it becomes one
// blank, and those at its ends go), then CR LF. Every other control character (below 0x20, and 0x7F)
// is written as its code in hex between angle brackets: ESC as "<1B>". "" when the message holds no
// text: an empty line of the window's log is not written.
std::string FormatLogLine(const TLocalStamp& stamp, const std::string& message);
