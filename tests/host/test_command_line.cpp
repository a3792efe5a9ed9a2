/*
 * Table-driven checks of the text handling around a run: splitting the argument string into
 * switches, cutting off the program name, mapping a failed step to an exit code, and building log
 * lines and the list of folders above a log file. Each table row goes through one function with no
 * state kept between rows. Failed expectations don't stop a loop, so one run shows every broken
 * row, and the trace names it. Paths and messages are treated as bytes of a code page, which is
 * why the path cases pass in a predicate for double-byte lead bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "RunLogPath.h"
#include "RunOutcome.h"

namespace {

// One input with the complete result expected for it, so a row also pins the fields that must stay
// untouched. Rows are filled by position, and the neighbouring bools would swap without a compile
// error if a field were inserted between them.
struct TParseCase {
  const char* name;
  // The text after the program name. Blanks and tabs separate arguments unless they stand inside
  // quotes.
  std::string arguments;
  bool understood;
  // The first refused argument, or empty when all were understood. It is reported with its quotes
  // removed, so /LOG="" comes back as /LOG=, but an argument that is nothing except quotes is
  // reported as "" to stay visible.
  std::string bad;
  // /check sets the first two together, while help leaves the others alone. Switches read before a
  // refused one keep their effect: "/S /QUIET" is refused with unattended true.
  bool unattended, check, help;
  // Set only once a value was accepted: "/DIR=" is refused and leaves this false. With "/DIR=a
  // /DIR=b" the first value stays and the second argument becomes the bad one.
  bool hasDir;
  std::string dir;
  bool hasLog;
  std::string log;
};

TEST(CommandLine, ParsesTheSwitchesAndRefusesTheRest) {
  // Longer than 32767 characters, so a length held in a signed 16-bit integer or a fixed buffer of
  // that size would not bring the value through whole.
  const std::string longValue(40000, 'x');
  const std::vector<TParseCase> cases = {
      {"nothing", "", true, "", false, false, false, false, "", false, ""},
      {"blanks only", " \t  ", true, "", false, false, false, false, "", false, ""},
      {"silent", "/S", true, "", true, false, false, false, "", false, ""},
      {"silent lower case, dash", "-s", true, "", true, false, false, false, "", false, ""},
      {"check implies silent", "/check", true, "", true, true, false, false, "", false, ""},
      {"help", "/?", true, "", false, false, true, false, "", false, ""},
      {"help word, mixed case", "-HeLp", true, "", false, false, true, false, "", false, ""},
      {"help with silent", "/S /?", true, "", true, false, true, false, "", false, ""},
      {"dir and log in any order", "/LOG=C:\\l.txt /S /DIR=C:\\Q3", true, "", true, false, false, true,
       "C:\\Q3", true, "C:\\l.txt"},
      {"quoted value with blanks", "/DIR=\"C:\\Program Files\\Q 3\" /S", true, "", true, false, false, true,
       "C:\\Program Files\\Q 3", false, ""},
      {"whole switch quoted", "\"/dir=C:\\a b\"", true, "", false, false, false, true, "C:\\a b", false, ""},
      {"trailing backslash before the quote stays", "/DIR=\"C:\\Q 3\\\"", true, "", false, false, false, true,
       "C:\\Q 3\\", false, ""},
      {"value keeps its case and an equals sign", "/log=C:\\A=b.TXT", true, "", false, false, false, false,
       "", true, "C:\\A=b.TXT"},
      {"bytes above 127 in a value",
       "/DIR=C:\\Gr\xF6\xDF"
       "e",
       true, "", false, false, false, true,
       "C:\\Gr\xF6\xDF"
       "e",
       false, ""},
      {"very long value", "/DIR=" + longValue, true, "", false, false, false, true, longValue, false, ""},
      {"flag repeated", "/S /s -S", true, "", true, false, false, false, "", false, ""},
      {"tabs between", "/S\t/CHECK", true, "", true, true, false, false, "", false, ""},
      {"unknown switch", "/S /QUIET", false, "/QUIET", true, false, false, false, "", false, ""},
      {"dir without value", "/DIR= /S", false, "/DIR=", true, false, false, false, "", false, ""},
      {"dir without equals", "/DIR", false, "/DIR", false, false, false, false, "", false, ""},
      {"log with empty quoted value", "/LOG=\"\"", false, "/LOG=", false, false, false, false, "", false, ""},
      {"value switch given twice", "/DIR=a /DIR=b", false, "/DIR=b", false, false, false, true, "a", false,
       ""},
      {"stray word", "/S update", false, "update", true, false, false, false, "", false, ""},
      {"empty quoted argument", "/S \"\"", false, "\"\"", true, false, false, false, "", false, ""},
      {"flag with a value", "/S=1", false, "/S=1", false, false, false, false, "", false, ""},
      {"bare slash", "/", false, "/", false, false, false, false, "", false, ""},
      {"switch prefix of a longer name", "/SILENT", false, "/SILENT", false, false, false, false, "", false,
       ""},
      {"a letter above 127 is no ASCII letter", "/\xD3", false, "/\xD3", false, false, false, false, "",
       false, ""},
      {"first bad one is named, later ones still read", "/X /Y /LOG=l", false, "/X", false, false, false,
       false, "", true, "l"},
  };
  for (const TParseCase& c : cases) {
    // Adds the row's name to each failure message below; without it the nine expectations would
    // not tell which row broke.
    SCOPED_TRACE(c.name);
    const TCommandLine got = ParseCommandLine(c.arguments);
    EXPECT_EQ(got.Understood(), c.understood);
    EXPECT_EQ(got.Bad, c.bad);
    EXPECT_EQ(got.Unattended, c.unattended);
    EXPECT_EQ(got.CheckOnly, c.check);
    EXPECT_EQ(got.Help, c.help);
    EXPECT_EQ(got.HasDir, c.hasDir);
    EXPECT_EQ(got.Dir, c.dir);
    EXPECT_EQ(got.HasLog, c.hasLog);
    EXPECT_EQ(got.Log, c.log);
  }
}

// A quoted name ends at its closing quote, so the blank in "Down loads" does not split it, while
// an unquoted name ends at the first blank. The blanks that follow are dropped as well: three of
// them before /S leave just "/S". A line holding only a name, or nothing, leaves an empty rest.
TEST(CommandLine, SkipsTheProgramNameQuotedOrNot) {
  const struct {
    const char* line;
    const char* rest;
  } cases[] = {
      {"\"C:\\Down loads\\SelfExtractingPatch.exe\" /S /DIR=x", "/S /DIR=x"},
      {"C:\\SelfExtractingPatch.exe   /S", "/S"},
      {"SelfExtractingPatch.exe", ""},
      {"\"C:\\a b\\p.exe\"", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SkipProgramName(c.line), c.rest);
  }
}

// The second argument splits the launch step into two outcomes: false gives LaunchFailed, true
// gives ExchangerCrashed. The other steps are tried with false only.
TEST(ExitCodes, EachFailingStepHasItsCode) {
  EXPECT_EQ(ExitCodeForFailure(TRunStep::Lock, false), TExitCode::AlreadyRunning);
  EXPECT_EQ(ExitCodeForFailure(TRunStep::Integrity, false), TExitCode::PackageDamaged);
  EXPECT_EQ(ExitCodeForFailure(TRunStep::Write, false), TExitCode::WriteFailed);
  EXPECT_EQ(ExitCodeForFailure(TRunStep::Launch, false), TExitCode::LaunchFailed);
  EXPECT_EQ(ExitCodeForFailure(TRunStep::Launch, true), TExitCode::ExchangerCrashed);
  // The codes that the README and the distribution tools rely on.
  EXPECT_EQ(static_cast<uint32_t>(TExitCode::AlreadyRunning), 1618u);
  // The cast compares the bare number. Renumbering the enumeration would still satisfy the
  // comparisons by name above, but not this one.
  EXPECT_EQ(static_cast<uint32_t>(TExitCode::ExchangerCrashed), 9u);
}

// The last field of the stamp is the number of minutes to add to local time to reach UTC, so its
// sign is turned round in the text: -60 becomes +01:00, and 150 becomes -02:30. For -330 the hours
// and minutes come from 330 = 5 * 60 + 30, giving +05:30.
TEST(RunLog, StampIsLocalIso8601WithItsOffset) {
  const struct {
    // In order: year, month, day, hour, minute, second, millisecond, offset in minutes.
    // Milliseconds are padded to three digits, so 7 is written as 007.
    TLocalStamp stamp;
    const char* text;
  } cases[] = {
      {{2026, 12, 18, 21, 10, 4, 7, -60}, "2026-12-18T21:10:04.007+01:00"},
      {{2027, 1, 2, 3, 4, 5, 999, 0}, "2027-01-02T03:04:05.999+00:00"},
      {{2026, 6, 30, 23, 59, 59, 0, 300}, "2026-06-30T23:59:59.000-05:00"},
      {{2026, 6, 30, 8, 0, 0, 0, -330}, "2026-06-30T08:00:00.000+05:30"},
      {{2026, 6, 30, 8, 0, 0, 0, 150}, "2026-06-30T08:00:00.000-02:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatStamp(c.stamp), c.text);
  }
}

// Line breaks at either end vanish, and a run of them in the middle becomes a single blank:
// "a\r\n\r\nb" turns into "a b". Real blanks are kept, even at the ends. This holds one message to
// one line, whatever breaks it carries.
TEST(RunLog, EachMessageIsOneLineAndEmptyOnesAreDropped) {
  const TLocalStamp stamp{2026, 12, 18, 9, 8, 7, 6, -60};
  const std::string prefix = "2026-12-18T09:08:07.006+01:00 ";
  const struct {
    // A std::string rather than a plain pointer, because one message contains a zero byte and
    // needs its explicit length of 3; a C string would end after the "a".
    std::string message;
    const char* line;  // null: nothing is written
  } cases[] = {
      {"Update gestartet...", "Update gestartet..."},
      {"\r\nFertig! Sie k\xF6nnen", "Fertig! Sie k\xF6nnen"},
      {"Fehler (a\r\nb)", "Fehler (a b)"},
      {"a\r\n\r\nb", "a b"},
      {"a\nb\rc", "a b c"},
      {"trailing\r\n", "trailing"},
      {"  blanks stay  ", "  blanks stay  "},
      {"", nullptr},
      {"\r\n", nullptr},
      {"\r\n\r\n", nullptr},
      // Every other control character is written as its code, never raw.
      {"Wert \x1B[31mrot", "Wert <1B>[31mrot"},
      {"\x1B", "<1B>"},
      {"a\tb\x7F\x01\x1F", "a<09>b<7F><01><1F>"},
      {"\x0C\r\n\x0B", "<0C> <0B>"},
      {std::string("a\0b", 3), "a<00>b"},
      // Bytes from 0x80 are the code page's characters (and lead bytes of a double-byte one).
      {"\x80\x81\x9F\xA0\xFF", "\x80\x81\x9F\xA0\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A dropped message gives an entirely empty string, with neither stamp nor line end, so
    // appending the result to a log adds nothing.
    EXPECT_EQ(FormatLogLine(stamp, c.message), c.line ? prefix + c.line + "\r\n" : std::string());
  }
}

// Stands for a single-byte code page: no byte takes the following one with it, so each 0x5C is a
// separator.
bool NoLead(unsigned char) {
  return false;
}

// The parameter has to be unsigned: 0x95 in a signed char would be -107 and miss both ranges. The
// bytes 0xA0 to 0xDF between the ranges are characters on their own.
bool SjisLead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

TEST(RunLogPath, FoldersBelowTheRootOutermostFirst) {
  const struct {
    std::string path;
    // Chooses the predicate. The bytes 0x95 0x5C followed by "x" are one folder name when pairs
    // are recognised, and two nested folders when they are not.
    bool dbcs;
    // Kept apart from an empty folder list: C:\run.log is valid with no folders, while run.log is
    // refused.
    bool valid;
    std::vector<std::string> folders;
  } cases[] = {
      {"C:\\ProgramData\\Quandelbrook\\update.log",
       false,
       true,
       {"C:\\ProgramData", "C:\\ProgramData\\Quandelbrook"}},
      {"C:\\run.log", false, true, {}},
      {"z:\\a\\b\\c\\run.log", false, true, {"z:\\a", "z:\\a\\b", "z:\\a\\b\\c"}},
      {"\\\\server\\share\\logs\\run.log", false, true, {"\\\\server\\share\\logs"}},
      {"\\\\server\\share\\run.log", false, true, {}},
      {"\\\\?\\C:\\logs\\run.log", false, true, {"\\\\?\\C:\\logs"}},
      {"\\\\.\\C:\\run.log", false, true, {}},
      {"\\\\?\\UNC\\server\\share\\logs\\run.log", false, true, {"\\\\?\\UNC\\server\\share\\logs"}},
      // A server named "x" with a share named "UNC".
      {"\\\\x\\UNC\\logs\\run.log", false, true, {"\\\\x\\UNC\\logs"}},
      {"\\\\?\\UNC\\server\\run.log", false, false, {}},
      {"\\\\.\\pipe\\name", false, true, {}},
      // 0x95 0x5C is one double-byte character whose second byte looks like a backslash.
      {"C:\\Q\x95\x5C\\run.log", true, true, {"C:\\Q\x95\x5C"}},
      {"C:\\Q\x95\x5Cx\\run.log", true, true, {"C:\\Q\x95\x5Cx"}},
      {"C:\\Q\x95\x5Cx\\run.log", false, true, {"C:\\Q\x95", "C:\\Q\x95\x5Cx"}},
      // A stream of a file, or of a folder: the colon after the root.
      {"C:\\inst\\package.qbz:log", false, false, {}},
      {"C:\\inst:x\\run.log", false, false, {}},
      {"\\\\?\\C:\\inst\\run.log:x", false, false, {}},
      // No root, no file name, an empty name.
      {"run.log", false, false, {}},
      {"\\run.log", false, false, {}},
      {"C:run.log", false, false, {}},
      {"1:\\run.log", false, false, {}},
      {"C:\\logs\\", false, false, {}},
      {"C:\\", false, false, {}},
      {"C:\\logs\\\\run.log", false, false, {}},
      {"\\\\server\\run.log", false, false, {}},
      {"\\\\server\\\\share\\run.log", false, false, {}},
      {"", false, false, {}},
      // More folders than there is room for.
      {"C:\\1\\2\\3\\4\\5\\6\\7\\8\\9\\run.log", false, false, {}},
      {"C:\\1\\2\\3\\4\\5\\6\\7\\8\\run.log",
       false,
       true,
       {"C:\\1", "C:\\1\\2", "C:\\1\\2\\3", "C:\\1\\2\\3\\4", "C:\\1\\2\\3\\4\\5", "C:\\1\\2\\3\\4\\5\\6",
        "C:\\1\\2\\3\\4\\5\\6\\7", "C:\\1\\2\\3\\4\\5\\6\\7\\8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Room for eight ends, the same number as the last argument below; the two must change
    // together. Eight folders fit exactly, and a ninth makes the whole path refused instead of
    // cutting the list short.
    size_t ends[8];
    // A negative count means refusal; zero or more is the number of entries written to the array.
    const int count = SplitLogPath(c.path.c_str(), c.dbcs ? &SjisLead : &NoLead, ends, 8);
    EXPECT_EQ(count >= 0, c.valid);
    if (c.valid) {
      std::vector<std::string> folders;
      // Each end is a length counted from the start of the path, without the separator: 14 for
      // "C:\ProgramData". The array is not initialised, so only the first count entries may be
      // read.
      for (int i = 0; i < count; ++i) folders.push_back(c.path.substr(0, ends[i]));
      EXPECT_EQ(folders, c.folders);
    }
  }
}

}  // namespace
