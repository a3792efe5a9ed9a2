// The program's command line, for unattended rollouts: what the switches ask for, or the first
// argument that is not understood. Portable: no Windows headers.
#pragma once

#include <string>

struct TCommandLine {
  bool Unattended = false;  // /S, and /CHECK implies it
  bool CheckOnly = false;   // /CHECK
  bool Help = false;        // /? or /HELP
  bool HasDir = false;      // /DIR=<directory>
  std::string Dir;
  bool HasLog = false;  // /LOG=<file>
  std::string Log;
  // The first argument that is not understood, as it was given; empty when every one was.
  std::string Bad;
  bool Understood() const { return Bad.empty(); }
};

// The arguments as Windows hands the whole command line over: the program's own name first.
std::string SkipProgramName(const std::string& commandLine);

// Splits at blanks and tabs outside double quotes; the quotes themselves are dropped. A backslash is an
// ordinary character, unlike in the C run time's rules, so that "C:\Program Files\Q3\" keeps its
// closing quote from being taken as part of the path.
std::string NextArgument(const std::string& arguments, size_t& pos, bool& found);

// Switches begin with / or -, are matched without regard to ASCII case and may come in any order.
// A value switch without a value, or given twice, is not understood; a flag may repeat.
TCommandLine ParseCommandLine(const std::string& arguments);
