#include "RunOutcome.h"

#include <cstddef>

namespace {

void AppendNumber(std::string& out, int value, int digits) {
  char buffer[12];
  unsigned v = static_cast<unsigned>(value < 0 ? -value : value);
  for (int i = digits - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buffer, static_cast<size_t>(digits));
}

}  // namespace

TExitCode ExitCodeForFailure(TRunStep step, bool crashed) {
  // In the order of TRunStep.
  static constexpr TExitCode kCodes[] = {
      TExitCode::BadCommandLine,     TExitCode::AlreadyRunning, TExitCode::RegistryError,
      TExitCode::NoInstallation,     TExitCode::DoesNotApply,   TExitCode::ElevatedRunUnsafe,
      TExitCode::ApplicationRunning, TExitCode::LaunchFailed,   TExitCode::WriteFailed,
      TExitCode::PackageDamaged,     TExitCode::WriteFailed,    TExitCode::LaunchFailed,
  };
  static_assert(sizeof kCodes / sizeof kCodes[0] == static_cast<size_t>(TRunStep::Launch) + 1,
                "one per step");
  if (step == TRunStep::Launch && crashed) return TExitCode::ExchangerCrashed;
  return kCodes[static_cast<size_t>(step)];
}

TExitCode VerifiedOutcome(bool current, bool restartPending) {
  if (current) return TExitCode::Success;
  return restartPending ? TExitCode::RestartRequired : TExitCode::NotUpdated;
}

std::string FormatStamp(const TLocalStamp& s) {
  std::string out;
  AppendNumber(out, s.Year, 4);
  out += '-';
  AppendNumber(out, s.Month, 2);
  out += '-';
  AppendNumber(out, s.Day, 2);
  out += 'T';
  AppendNumber(out, s.Hour, 2);
  out += ':';
  AppendNumber(out, s.Minute, 2);
  out += ':';
  AppendNumber(out, s.Second, 2);
  out += '.';
  AppendNumber(out, s.Milliseconds, 3);
  // The bias is UTC minus local time, so the offset that ISO 8601 writes is its negation.
  const int offset = -s.BiasMinutes;
  out += offset < 0 ? '-' : '+';
  AppendNumber(out, (offset < 0 ? -offset : offset) / 60, 2);
  out += ':';
  AppendNumber(out, (offset < 0 ? -offset : offset) % 60, 2);
  return out;
}

std::string FormatLogLine(const TLocalStamp& stamp, const std::string& message) {
  std::string text;
  bool pendingBreak = false;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      // CR LF is one break, and so is a lone CR or LF: a log line never spans two lines.
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      pendingBreak = !text.empty();
      continue;
    }
    if (pendingBreak) text += ' ';
    pendingBreak = false;
    const unsigned char code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F) {
      // Raw, an ESC would start a sequence in the terminal that shows the log. No byte below 0x80 is
      // the second byte of a double-byte character, so the ANSI code page cannot be cut here.
      static const char kHex[] = "0123456789ABCDEF";
      text += '<';
      text += kHex[code >> 4];
      text += kHex[code & 0xF];
      text += '>';
      continue;
    }
    text += c;
  }
  if (text.empty()) return std::string();
  return FormatStamp(stamp) + " " + text + "\r\n";
}
