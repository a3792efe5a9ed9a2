/*
 * Checks the basic string, path, stream and component routines that other code builds on. The
 * string tables fix which bytes count as separators or trimmable characters, including double-byte
 * characters whose second byte looks like a backslash. The stream tests drive a growing memory
 * stream and a read-only one through the same base-class calls and push positions to the limits of
 * int64_t, where a refused operation must leave block and position unchanged. The last test
 * records the order in which an owner destroys what it owns.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Classes.h"
#include "SysUtils.h"

namespace {

// Shift-JIS-like lead bytes for the double-byte cases: 0x81..0x9F and 0xE0..0xFC.
bool SjisLead(unsigned char c) {
  // 0x5C lies outside both ranges, so a backslash never begins a pair; it can only be the second
  // byte of one.
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// One backslash is put between the parts unless the directory already ends in one. A forward slash
// does not count, so "D:/Q3/" gets a backslash too, and an empty directory still yields "\f.x".
TEST(JoinPath, Table) {
  struct Case {
    const char* dir;
    // With pairs recognised, a final 0x95 0x5C is a character and a separator is added after it.
    // Without them the same 0x5C is already the separator and none is added.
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
      {"D:\\\x95\x5C", false,
       "D:\\\x95\x5C"
       "f.x"},
      {"D:\\\x95\x41\\", true, "D:\\\x95\x41\\f.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    // The explicit conversions give both arms of the conditional the same type.
    EXPECT_EQ(JoinPath(c.dir, "f.x", c.dbcs ? LeadBytePredicate(SjisLead) : LeadBytePredicate(NoLeadBytes)),
              c.expected);
  }
}

// Keeps everything up to and including the last backslash or colon, and gives an empty string if
// there is neither. A forward slash is no separator, so "D:/Tools/Q3/Quandelbrook3.exe" is cut
// right after the drive's colon. Quotes and %...% pass through as ordinary text.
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

// The first function trims both ends of blanks and control characters and leaves the inside alone.
// The second trims only the end but takes full stops as well, so leading blanks survive it.
TEST(Trims, BothForms) {
  EXPECT_EQ(TrimControlAndBlanks("  \tZugriff verweigert.\r\n"), "Zugriff verweigert.");
  EXPECT_EQ(TrimControlAndBlanks("\r\n \x01"), "");
  EXPECT_EQ(TrimControlAndBlanks("\xA0x\xA0"), "\xA0x\xA0");  // codes above 127 stay
  EXPECT_EQ(TrimControlAndBlanks("a %1 b\r\n"), "a %1 b");
  EXPECT_EQ(TrimTrailingBlanksAndStops("Zugriff verweigert.\r\n"), "Zugriff verweigert");
  // Blanks and stops alternate here, so they have to be removed in one loop; a pass for each kind
  // would stop too early.
  EXPECT_EQ(TrimTrailingBlanksAndStops("  x. . .\r\n"), "  x");
  EXPECT_EQ(TrimTrailingBlanksAndStops("..."), "");
}

TEST(ErrorBoxText, FullStopOnlyAfterCharactersAboveIt) {
  EXPECT_EQ(ErrorBoxText("Ung\xFCltiger Datentyp f\xFCr 'Exec'"), "Ung\xFCltiger Datentyp f\xFCr 'Exec'");
  EXPECT_EQ(ErrorBoxText("Stream-Lesefehler"), "Stream-Lesefehler.");
  EXPECT_EQ(ErrorBoxText("schon."), "schon.");
  EXPECT_EQ(ErrorBoxText("ends in /"), "ends in /.");  // '/' sorts after '.'
  EXPECT_EQ(ErrorBoxText("ends in -"), "ends in -");
  // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
  // one. The final 0xE4 must be compared as unsigned: as a signed char it is -28, sorts below '.',
  // and would get no stop.
  EXPECT_EQ(ErrorBoxText("Gr\xF6\xDF"
                         "e \xE4"),
            "Gr\xF6\xDF"
            "e \xE4.");
  // With no last character to look at, nothing is appended.
  EXPECT_EQ(ErrorBoxText(""), "");
}

TEST(MemoryStream, ResizeKeepsBytesAndClampsPosition) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.GetPosition(), 6);
  // Shrinking below the position pulls it back to the new end, here from 6 to 3.
  s.SetSize(3);
  EXPECT_EQ(s.GetPosition(), 3);
  EXPECT_EQ(std::memcmp(s.Memory(), "abc", 3), 0);
  s.SetSize(10);
  EXPECT_EQ(std::memcmp(s.Memory(), "abc", 3), 0);
  EXPECT_EQ(s.GetSize(), 10);
  s.SetPosition(8);
  char buf[4];
  // From position 8 of 10 only two bytes are left, so Read delivers a short count. ReadBuffer
  // demands the full count and throws even for one byte at the end.
  EXPECT_EQ(s.Read(buf, 4), 2);
  EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
  EXPECT_THROW(s.SetSize(-1), EMemoryStreamError);
  EXPECT_EQ(s.GetSize(), 10);
}

TEST(MemoryStream, ImpossibleSizeIsTheMemoryError) {
  TMemoryStream s;
  try {
    // 2^62 bytes fit the size type but no allocation can supply them, so this reaches the failure
    // of the memory request rather than a range check.
    s.SetSize(INT64_C(1) << 62);
    FAIL() << "no error";
  } catch (const EMemoryStreamError& e) {
    EXPECT_EQ(e.Message(), "Expandieren des Speicher-Stream wegen Speichermangel nicht m\xF6glich");
  }
  EXPECT_EQ(s.GetSize(), 0);
}

// Both memory streams move bytes only inside [0, size): a read or a write from a position outside
// that range moves nothing and leaves the block and the position as they were.
TEST(MemoryStreams, NothingMovesOutsideTheBlock) {
  const char text[] = "0123456789ABCDEF";
  struct Case {
    const char* name;
    // INT64_MIN has no positive counterpart in int64_t, so a bounds check that negates the
    // position would overflow on it.
    int64_t position;
  } cases[] = {
      {"8 bytes before the start", -8},
      {"1 byte before the start", -1},
      {"the lowest position", INT64_MIN},
      {"the end", 16},
      {"past the end", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream rw;
    rw.WriteBuffer(text, 16);
    TReadOnlyMemoryStream ro(text, 16);
    // The casts give the list a single element type, and the calls go through the base class, so
    // both streams are held to the same rules.
    for (TStream* s : {static_cast<TStream*>(&rw), static_cast<TStream*>(&ro)}) {
      char buf[16] = {};
      // Any position is accepted as given; the range is checked when bytes are to be moved.
      s->SetPosition(c.position);
      EXPECT_EQ(s->Read(buf, 16), 0);
      EXPECT_EQ(s->GetPosition(), c.position);
      EXPECT_THROW(s->ReadBuffer(buf, 1), EReadError);
    }
    // Writing is left out for positions 16 and 40, since a write at or past the end may enlarge
    // the block, and the size check below expects 16.
    if (c.position < 0) {
      rw.SetPosition(c.position);
      EXPECT_EQ(rw.Write("xy", 2), 0);
      EXPECT_EQ(rw.GetPosition(), c.position);
    }
    EXPECT_EQ(rw.GetSize(), 16);
    EXPECT_EQ(std::memcmp(rw.Memory(), text, 16), 0);
  }
}

// A write whose end lies beyond the largest position is refused whole, not wrapped to a wild address;
// one whose end can be represented but not had is the memory error of the growing block.
TEST(MemoryStream, WriteWhoseEndCannotBeRepresented) {
  TMemoryStream s;
  s.WriteBuffer("abcd", 4);
  char buf[16] = {};
  // Adding 16 passes the largest value in each case. INT64_MAX - 15 is the tightest, with an end
  // just one too high.
  for (int64_t position : {INT64_MAX - 4, INT64_MAX - 15, INT64_MAX}) {
    SCOPED_TRACE(position);
    s.SetPosition(position);
    EXPECT_EQ(s.Write(buf, 16), 0);
    EXPECT_THROW(s.WriteBuffer(buf, 16), EWriteError);
    EXPECT_EQ(s.GetPosition(), position);
  }
  // Here the end is exactly INT64_MAX and can be represented, so the stream does try to grow and
  // fails for lack of memory. The old four bytes must outlive that attempt.
  s.SetPosition(INT64_MAX - 16);
  EXPECT_THROW(s.Write(buf, 16), EMemoryStreamError);
  EXPECT_EQ(s.GetSize(), 4);
  EXPECT_EQ(std::memcmp(s.Memory(), "abcd", 4), 0);
}

// A seek whose target cannot be represented leaves the position where it was, and returns it.
TEST(MemoryStreams, SeekBeyondTheRangeOfPositions) {
  const char text[] = "abcd";
  TMemoryStream rw;
  rw.WriteBuffer(text, 4);
  TReadOnlyMemoryStream ro(text, 4);
  for (TStream* s : {static_cast<TStream*>(&rw), static_cast<TStream*>(&ro)}) {
    s->SetPosition(2);
    EXPECT_EQ(s->Seek(INT64_MAX, TSeekOrigin::Current), 2);
    // Counted from the size of 4, the target would be INT64_MAX + 3, so the position stays at 2.
    EXPECT_EQ(s->Seek(INT64_MAX - 1, TSeekOrigin::End), 2);
    s->SetPosition(-2);
    EXPECT_EQ(s->Seek(INT64_MIN, TSeekOrigin::Current), -2);
    // Targets that can be represented are taken as they are, inside the block or not.
    EXPECT_EQ(s->Seek(INT64_MAX - 4, TSeekOrigin::End), INT64_MAX);
    // Starts from the INT64_MAX that the previous seek left behind, so these lines depend on their
    // order.
    EXPECT_EQ(s->Seek(-1, TSeekOrigin::Current), INT64_MAX - 1);
    EXPECT_EQ(s->Seek(-5, TSeekOrigin::End), -1);
    EXPECT_EQ(s->GetPosition(), -1);
  }
}

TEST(Component, OwnerDestroysOwnedNewestFirst) {
  std::vector<std::string> order;
  struct Probe : TComponent {
    Probe(TComponent* o, const char* n, std::vector<std::string>& log) : TComponent(o), log_(log) {
      SetName(n);
    }
    // This body runs before the base destructor, which destroys the owned components. An owner is
    // therefore logged ahead of what it owns, while its name can still be read.
    ~Probe() override { log_.push_back(GetName()); }
    // A reference, so the vector must outlive every probe.
    std::vector<std::string>& log_;
  };
  auto* root = new TComponent(nullptr);
  // Not deleted here: passing root as owner hands over the duty to destroy it.
  new Probe(root, "a", order);
  auto* b = new Probe(root, "b", order);
  new Probe(b, "b1", order);
  EXPECT_EQ(root->FindComponent("b"), b);
  delete root;
  // b goes before a because it was added later, and b1 follows b at once because b's own
  // destruction takes it along.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "b1", "a"}));
}

}  // namespace
