// How an unattended run ends: its exit code, and the lines that its log file receives. Portable: no
// Windows headers.
#pragma once

#include <cstdint>
#include <string>

// The codes that distribution tools read. 1618 is the system's ERROR_INSTALL_ALREADY_RUNNING, on which
// those tools retry by themselves.
enum class TExitCode : uint32_t {
  Success = 0,
  LayoutUnreadable = 1,
  BadCommandLine = 2,
  NoInstallation = 3,
  RegistryError = 4,
  WriteFailed = 5,
  LaunchFailed = 6,
  PackageDamaged = 7,
  ExchangerCrashed = 9,
  AlreadyRunning = 1618,
};

// The step of an update run (or of the check before one) in which an error was raised.
enum class TRunStep { Lock, Integrity, Write, Launch };

// The code for an error raised in `step`; `crashed` tells a launch whose program died of an exception
// from one that could not be started or waited for.
TExitCode ExitCodeForFailure(TRunStep step, bool crashed);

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
