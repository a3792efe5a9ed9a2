#include <gtest/gtest.h>

#include <cstring>

#include "Classes.h"
#include "SysUtils.h"

namespace {

// Shift-JIS-like lead bytes for the double-byte cases: 0x81..0x9F and 0xE0..0xFC.
bool SjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

TEST(JoinPath, Table) {
  struct Case {
    const char* dir;
    bool dbcs;
    const char* expected;
  } cases[] = {
      {"D:\\Tools\\Q3", false, "D:\\Tools\\Q3\\f.x"},
      {"D:\\Tools\\Q3\\", false, "D:\\Tools\\Q3\\f.x"},
      {"", false, "\\f.x"},
      {"D:", false, "D:\\f.x"},
      {"D:/Q3/", false, "D:/Q3/\\f.x"},
      // 0x95 0x5C is one double-byte character whose trail byte looks like a backslash.
      {"D:\\\x95\x5C", true, "D:\\\x95\x5C\\f.x"},
      {"D:\\\x95\x5C", false, "D:\\\x95\x5C" "f.x"},
      {"D:\\\x95\x41\\", true, "D:\\\x95\x41\\f.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(JoinPath(c.dir, "f.x", c.dbcs ? LeadBytePredicate(SjisLead) : LeadBytePredicate(NoLeadBytes)),
              c.expected);
  }
}

TEST(ExtractFileDir, Table) {
  struct Case {
    const char* path;
    bool dbcs;
    const char* expected;
  } cases[] = {
      {"D:\\Tools\\Q3\\Quandelbrook3.exe", false, "D:\\Tools\\Q3\\"},
      {"D:Quandelbrook3.exe", false, "D:"},
      {"D:/Tools/Q3/Quandelbrook3.exe", false, "D:"},
      {"\"D:\\Q3\\Quandelbrook3.exe\"", false, "\"D:\\Q3\\"},
      {"Q3\\Quandelbrook3.exe", false, "Q3\\"},
      {"Quandelbrook3.exe", false, ""},
      {"", false, ""},
      {"%ProgramFiles%\\Q3\\Quandelbrook3.exe", false, "%ProgramFiles%\\Q3\\"},
      {"C:\\a\\b:c", false, "C:\\a\\b:"},
      {"D:\\Q\x95\x5Cx.exe", true, "D:\\"},
      {"D:\\Q\x95\x5Cx.exe", false, "D:\\Q\x95\x5C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileDir(c.path, c.dbcs ? LeadBytePredicate(SjisLead) : LeadBytePredicate(NoLeadBytes)),
              c.expected);
  }
}

TEST(Trims, BothForms) {
  EXPECT_EQ(TrimControlAndBlanks("  \tZugriff verweigert.\r\n"), "Zugriff verweigert.");
  EXPECT_EQ(TrimControlAndBlanks("\r\n \x01"), "");
  EXPECT_EQ(TrimControlAndBlanks("\xA0x\xA0"), "\xA0x\xA0");  // codes above 127 stay
  EXPECT_EQ(TrimControlAndBlanks("a %1 b\r\n"), "a %1 b");
  EXPECT_EQ(TrimTrailingBlanksAndStops("Zugriff verweigert.\r\n"), "Zugriff verweigert");
  EXPECT_EQ(TrimTrailingBlanksAndStops("  x. . .\r\n"), "  x");
  EXPECT_EQ(TrimTrailingBlanksAndStops("..."), "");
}

TEST(ErrorBoxText, FullStopOnlyAfterCharactersAboveIt) {
  EXPECT_EQ(ErrorBoxText("Ung\xFCltiger Datentyp f\xFCr 'Exec'"), "Ung\xFCltiger Datentyp f\xFCr 'Exec'");
  EXPECT_EQ(ErrorBoxText("Stream-Lesefehler"), "Stream-Lesefehler.");
  EXPECT_EQ(ErrorBoxText("schon."), "schon.");
  EXPECT_EQ(ErrorBoxText("ends in /"), "ends in /.");  // '/' sorts after '.'
  EXPECT_EQ(ErrorBoxText("ends in -"), "ends in -");
  EXPECT_EQ(ErrorBoxText("Gr\xF6\xDF" "e \xE4"), "Gr\xF6\xDF" "e \xE4.");
  EXPECT_EQ(ErrorBoxText(""), "");
}

TEST(MemoryStream, ResizeKeepsBytesAndClampsPosition) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.GetPosition(), 6);
  s.SetSize(3);
  EXPECT_EQ(s.GetPosition(), 3);
  EXPECT_EQ(std::memcmp(s.Memory(), "abc", 3), 0);
  s.SetSize(10);
  EXPECT_EQ(std::memcmp(s.Memory(), "abc", 3), 0);
  EXPECT_EQ(s.GetSize(), 10);
  s.SetPosition(8);
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 2);
  EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
  EXPECT_THROW(s.SetSize(-1), EMemoryStreamError);
  EXPECT_EQ(s.GetSize(), 10);
}

TEST(MemoryStream, ImpossibleSizeIsTheMemoryError) {
  TMemoryStream s;
  try {
    s.SetSize(INT64_C(1) << 62);
    FAIL() << "no error";
  } catch (const EMemoryStreamError& e) {
    EXPECT_EQ(e.Message(), "Expandieren des Speicher-Stream wegen Speichermangel nicht m\xF6glich");
  }
  EXPECT_EQ(s.GetSize(), 0);
}

TEST(Component, OwnerDestroysOwnedNewestFirst) {
  std::vector<std::string> order;
  struct Probe : TComponent {
    Probe(TComponent* o, const char* n, std::vector<std::string>& log) : TComponent(o), log_(log) { SetName(n); }
    ~Probe() override { log_.push_back(GetName()); }
    std::vector<std::string>& log_;
  };
  auto* root = new TComponent(nullptr);
  new Probe(root, "a", order);
  auto* b = new Probe(root, "b", order);
  new Probe(b, "b1", order);
  EXPECT_EQ(root->FindComponent("b"), b);
  delete root;
  EXPECT_EQ(order, (std::vector<std::string>{"b", "b1", "a"}));
}

}  // namespace
