/*
 * Cuts the raw argument text into arguments and tests each against the known switches, collecting
 * the outcome in one TCommandLine. The position passed by reference is all that carries over from
 * one cut to the next, so the same splitter drops the program's name and feeds the parsing loop. A
 * bad argument doesn't end the loop; the end of the text does.
 */
#include "CommandLine.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `text` equals `upperName` without regard to ASCII case; bytes above 127 only match themselves, so a
// code page's letters never turn into a switch.
bool SameName(const std::string& text, const char* upperName) {
  size_t i = 0;
  for (; i < text.size() && upperName[i] != '\0'; ++i)
    if (AsciiUpper(text[i]) != upperName[i]) return false;
  // Both must end together: "CHEC" and "CHECKS" agree with "CHECK" in each compared character and
  // fail only here.
  return i == text.size() && upperName[i] == '\0';
}

}  // namespace

std::string SkipProgramName(const std::string& commandLine) {
  size_t pos = 0;
  bool found = false;
  NextArgument(commandLine, pos, found);
  while (pos < commandLine.size() && IsBlank(commandLine[pos])) ++pos;
  return commandLine.substr(pos);
}

std::string NextArgument(const std::string& arguments, size_t& pos, bool& found) {
  while (pos < arguments.size() && IsBlank(arguments[pos])) ++pos;
  // Decided before quotes are dropped, so "" counts as an argument although its text is empty.
  found = pos < arguments.size();
  std::string argument;
  bool quoted = false;
  for (; pos < arguments.size(); ++pos) {
    const char c = arguments[pos];
    if (c == '"') {
      // Quotes may open mid-argument: /DIR="C:\A B" gives /DIR=C:\A B. An unclosed one runs to the
      // end.
      quoted = !quoted;
    } else if (IsBlank(c) && !quoted) {
      break;
    } else {
      argument += c;
    }
  }
  return argument;
}

TCommandLine ParseCommandLine(const std::string& arguments) {
  TCommandLine result;
  size_t pos = 0;
  for (;;) {
    bool found = false;
    const std::string argument = NextArgument(arguments, pos, found);
    if (!found) break;
    const bool isSwitch = !argument.empty() && (argument[0] == '/' || argument[0] == '-');
    const size_t eq = argument.find('=');
    // For /DIR=x, `eq` is 4 and the name takes 3 characters. A switch's first character is never
    // '=', so `eq - 1` can't wrap.
    const std::string name = isSwitch ? argument.substr(1, eq == std::string::npos ? eq : eq - 1) : "";
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? argument.substr(eq + 1) : "";

    bool understood = isSwitch;
    if (!isSwitch) {
    } else if (SameName(name, "S") && !hasValue) {
      result.Unattended = true;
    } else if (SameName(name, "CHECK") && !hasValue) {
      result.CheckOnly = true;
      result.Unattended = true;
    } else if ((SameName(name, "?") || SameName(name, "HELP")) && !hasValue) {
      result.Help = true;
    } else if (SameName(name, "DIR") && !value.empty() && !result.HasDir) {
      result.HasDir = true;
      result.Dir = value;
    } else if (SameName(name, "LOG") && !value.empty() && !result.HasLog) {
      result.HasLog = true;
      result.Log = value;
    } else {
      // Also reached by a flag with a value, such as /S=1, and by a second /DIR, which leaves the
      // first directory in place.
      understood = false;
    }
    // The rest is still read: /S or /LOG further on decide how the bad argument is reported.
    if (!understood && result.Bad.empty()) result.Bad = argument.empty() ? std::string("\"\"") : argument;
  }
  return result;
}
