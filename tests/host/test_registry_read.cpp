/*
 * Checks how ReadRegString turns two registry queries, type and size first and data second, into a
 * text or an ERegistryException. A scripted TRegValueQueries gives fixed answers and logs the
 * calls, so a case can check the result and also whether the second query was made, for which name
 * and with what buffer size. The table covers missing, empty, cut, changed and wrongly typed
 * values; the second test checks that the messages carry the name asked for.
 */
#include <gtest/gtest.h>

#include <string>

#include "RegistryRead.h"
#include "SysUtils.h"

namespace {

// The numbers of REG_DWORD, REG_BINARY and REG_MULTI_SZ in Windows. The table expects the type
// error when the second query reports one of them.
constexpr uint32_t kDword = 4;
constexpr uint32_t kBinary = 3;
constexpr uint32_t kMultiSz = 7;

// Answers the two queries from a script and records what it was asked.
class TScriptedQueries : public TRegValueQueries {
 public:
  struct Answer {
    bool ok;
    uint32_t type;
    std::string data;  // first query: only its size counts
  };
  TScriptedQueries(Answer first, Answer second) : first_(std::move(first)), second_(std::move(second)) {}

  // The name is logged before the outcome is decided, so a failing query counts too. On failure
  // type and size stay as the caller left them.
  bool QueryTypeAndSize(const std::string& name, uint32_t& type, uint32_t& size) override {
    names_ += name + ";";
    if (!first_.ok) return false;
    type = first_.type;
    size = static_cast<uint32_t>(first_.data.size());
    return true;
  }
  bool QueryData(const std::string& name, char* buffer, uint32_t size, uint32_t& type) override {
    names_ += name + ";";
    ++dataQueries_;
    bufferSize_ = size;
    // A value that has outgrown the buffer fails and copies nothing, as in Windows: 7 bytes for a
    // buffer of 4 is the "grew between the queries" case.
    if (!second_.ok || second_.data.size() > size) return false;
    // Only the bytes there are get written, and no new size is reported. With a buffer of 10 and 3
    // bytes delivered, the text ends correctly only if the caller's fourth byte is already NUL.
    second_.data.copy(buffer, second_.data.size());
    type = second_.type;
    return true;
  }

  int dataQueries_ = 0;
  uint32_t bufferSize_ = 0;
  std::string names_;

 private:
  Answer first_;
  Answer second_;
};

// The length is passed because a string built from the pointer alone would stop at the first NUL:
// Bytes("\0", 1) is one byte, not an empty string.
std::string Bytes(const char* p, size_t n) {
  return std::string(p, n);
}

TEST(ReadRegString, Table) {
  const std::string kNoData = "\xFF";  // never read: the second query must not happen
  struct Case {
    const char* what;
    TScriptedQueries::Answer first;
    TScriptedQueries::Answer second;
    bool reads;  // whether the second query is made
    std::string text;
    std::string error;  // "" when no error is expected
  } cases[] = {
      {"REG_SZ",
       {true, kRegSz, std::string(31, 'x')},
       {true, kRegSz, Bytes("D:\\Tools\\Q3\\Quandelbrook3.exe\0", 31)},
       true,
       "D:\\Tools\\Q3\\Quandelbrook3.exe",
       ""},
      {"REG_EXPAND_SZ unexpanded",
       {true, kRegExpandSz, std::string(37, 'x')},
       {true, kRegExpandSz, Bytes("%ProgramFiles%\\Q3\\Quandelbrook3.exe\0", 37)},
       true,
       "%ProgramFiles%\\Q3\\Quandelbrook3.exe",
       ""},
      {"quotes and arguments kept",
       {true, kRegSz, std::string(18, 'x')},
       {true, kRegSz, Bytes("\"D:\\Q3\\q.exe\" /a\0", 18)},
       true,
       "\"D:\\Q3\\q.exe\" /a",
       ""},
      {"NUL inside cuts",
       {true, kRegSz, "123456789"},
       {true, kRegSz, Bytes("D:\\a\0D:\\b\\", 9)},
       true,
       "D:\\a",
       ""},
      {"no NUL at all: whole buffer", {true, kRegSz, "1234"}, {true, kRegSz, "D:\\q"}, true, "D:\\q", ""},
      {"empty text", {true, kRegSz, std::string(1, 'x')}, {true, kRegSz, Bytes("\0", 1)}, true, "", ""},
      {"shrank between the queries", {true, kRegSz, "1234567890"}, {true, kRegSz, "D:\\"}, true, "D:\\", ""},
      {"first query fails", {false, kRegSz, ""}, {true, kRegSz, kNoData}, false, "", ""},
      {"first query fails, other type", {false, kDword, "1234"}, {true, kDword, kNoData}, false, "", ""},
      {"size 0 REG_SZ", {true, kRegSz, ""}, {true, kRegSz, kNoData}, false, "", ""},
      {"size 0 REG_DWORD", {true, kDword, ""}, {true, kDword, kNoData}, false, "", ""},
      {"size 0 REG_BINARY", {true, kBinary, ""}, {true, kBinary, kNoData}, false, "", ""},
      {"second query fails",
       {true, kRegSz, "1234"},
       {false, kRegSz, ""},
       true,
       "",
       "Fehler beim Holen der Daten f\xFCr 'Exec'"},
      {"grew between the queries",
       {true, kRegSz, "1234"},
       {true, kRegSz, Bytes("D:\\Q3\\\0", 7)},
       true,
       "",
       "Fehler beim Holen der Daten f\xFCr 'Exec'"},
      {"REG_DWORD",
       {true, kDword, "1234"},
       {true, kDword, Bytes("\x01\0\0\0", 4)},
       true,
       "",
       "Ung\xFCltiger Datentyp f\xFCr 'Exec'"},
      {"REG_BINARY",
       {true, kBinary, "12"},
       {true, kBinary, "D:"},
       true,
       "",
       "Ung\xFCltiger Datentyp f\xFCr 'Exec'"},
      {"REG_MULTI_SZ",
       {true, kMultiSz, "12345"},
       {true, kMultiSz, Bytes("D:\0b\0\0", 5)},
       true,
       "",
       "Ung\xFCltiger Datentyp f\xFCr 'Exec'"},
      {"replaced by REG_BINARY in between",
       {true, kRegSz, "12"},
       {true, kBinary, "D:"},
       true,
       "",
       "Ung\xFCltiger Datentyp f\xFCr 'Exec'"},
      {"replaced by REG_SZ in between",
       {true, kDword, "1234"},
       {true, kRegSz, Bytes("D:\\\0", 4)},
       true,
       "D:\\",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TScriptedQueries q(c.first, c.second);
    // Differs from the expected texts, the empty one included, so a case passes only if
    // ReadRegString really returned its text.
    std::string text = "untouched";
    std::string error;
    try {
      text = ReadRegString(q, "Exec");
    } catch (const ERegistryException& e) {
      error = e.Message();
    }
    // Also compared when no error is expected: an unwanted exception then shows its message here.
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(q.dataQueries_, c.reads ? 1 : 0);
    // The buffer is exactly the size that the first query reported.
    if (c.reads) {
      EXPECT_EQ(q.bufferSize_, c.first.data.size());
    }
    EXPECT_EQ(q.names_, c.reads ? "Exec;Exec;" : "Exec;");
  }
}

TEST(ReadRegString, ErrorsNameTheValue) {
  TScriptedQueries failing({true, kRegSz, "12"}, {false, kRegSz, ""});
  // The types agree and the data fits the buffer, so only the type itself is left to refuse.
  TScriptedQueries wrongType({true, kDword, "1234"}, {true, kDword, "1234"});
  try {
    ReadRegString(failing, "Pfad");
    ADD_FAILURE() << "no error";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Fehler beim Holen der Daten f\xFCr 'Pfad'");
  }
  // Caught as the general error too, as the update run and the message loop catch it.
  try {
    // An empty name must still give a complete message, with nothing between the quotes.
    ReadRegString(wrongType, "");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Ung\xFCltiger Datentyp f\xFCr ''");
  }
}

}  // namespace
