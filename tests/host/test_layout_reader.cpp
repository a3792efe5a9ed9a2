// The binary component stream: the reader's grammar, the writer, and LoadLayout on small components.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "LayoutFormat.h"
#include "LayoutWriter.h"
#include "LibTexts.h"
#include "SysUtils.h"

namespace {

// Expected where the data stops before a value, name or marker is complete.
const char kReadErrorText[] = "Stream-Lesefehler";
// Expected where the bytes are there but do not fit the grammar, and also for a missing or cut
// signature. \xFC is the u umlaut in the single-byte Windows encoding.
const char kBadFormatText[] = "Ung\xFCltiges Stream-Format";

// Spells a stream out byte by byte, independent of the writer under test.
class Bytes {
 public:
  // Takes ints so that calls can mix literals and masked values; only the low byte of each is
  // kept. Like the other builders it returns the object, so calls can be chained.
  Bytes& Raw(std::initializer_list<int> bytes) {
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  Bytes& Sig() { return Text("TPF0"); }
  Bytes& Text(const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  // One length byte and then the characters, so the text may have at most 255: at 256 the length
  // would wrap to 0 and read as an end marker.
  Bytes& Short(const std::string& s) {
    v.push_back(static_cast<uint8_t>(s.size()));
    return Text(s);
  }
  Bytes& U32(uint32_t x) {
    // Lowest byte first. The casts are needed because a braced list of int refuses an unsigned
    // value that might not fit.
    return Raw({int(x & 0xFF), int(x >> 8 & 0xFF), int(x >> 16 & 0xFF), int(x >> 24)});
  }
  // A component has no marker of its own: it starts directly with its class name. It needs two
  // End() calls to close, one after its properties and one after its children.
  Bytes& Comp(const std::string& cls, const std::string& name) { return Short(cls).Short(name); }
  Bytes& Prop(const std::string& name) { return Short(name); }
  // The same zero byte closes properties, children, sets and lists. Where a name is expected it is
  // simply a name of length 0, which is why no real name may be empty.
  Bytes& End() { return Raw({0}); }
  // The mask gives two's complement: -128 becomes 0x80.
  Bytes& I8(int x) { return Raw({2, x & 0xFF}); }
  Bytes& I16(int x) { return Raw({3, x & 0xFF, x >> 8 & 0xFF}); }
  Bytes& I32(int32_t x) { return Raw({4}).U32(static_cast<uint32_t>(x)); }
  Bytes& Str(const std::string& s) { return Raw({6}).Short(s); }
  Bytes& Ident(const std::string& s) { return Raw({7}).Short(s); }
  // Kind 10 and four length bytes come first, so the data begins 5 bytes after the kind byte.
  Bytes& Bin(const std::vector<uint8_t>& d) {
    Raw({10}).U32(static_cast<uint32_t>(d.size()));
    v.insert(v.end(), d.begin(), d.end());
    return *this;
  }
  std::vector<uint8_t> v;
};

// Records what the walker reports, one line per event.
class RecordingSink : public TLayoutSink {
 public:
  // The depth goes into the log, so a child attached to the wrong parent level shows up even if
  // the names are right.
  void BeginComponent(const std::string& cls, const std::string& name, int depth) override {
    log.push_back("begin " + cls + " " + name + " " + std::to_string(depth));
  }
  void Property(const std::string& name, const TLayoutValue& value) override {
    log.push_back(name + " = " + Show(value));
    // Keeps the bare pointer to let a test check where it points. It is valid only as long as the
    // input buffer lives.
    if (value.Kind == TValueKind::Binary) binaryViews.push_back(value.Data);
  }
  void EndComponent() override { log.push_back("end"); }

  // Puts the kind in front of the value, so that the same number stored in another width gives a
  // different line. Calls itself for the items of a list.
  static std::string Show(const TLayoutValue& v) {
    switch (v.Kind) {
      case TValueKind::Int8:
        return "i8 " + std::to_string(v.Int);
      case TValueKind::Int16:
        return "i16 " + std::to_string(v.Int);
      case TValueKind::Int32:
        return "i32 " + std::to_string(v.Int);
      case TValueKind::String:
        return "str '" + v.Str + "'";
      case TValueKind::LString:
        return "lstr '" + v.Str + "'";
      case TValueKind::Ident:
        return "ident " + v.Str;
      case TValueKind::False:
        return "false";
      case TValueKind::True:
        return "true";
      case TValueKind::Binary: {
        std::string s = "bin";
        for (uint32_t i = 0; i < v.DataLength; ++i) s += " " + std::to_string(v.Data[i]);
        return s;
      }
      case TValueKind::Set: {
        std::string s = "set [";
        // The separator follows each element, so an empty set, "set []", differs from a set with
        // one empty element, "set [;]".
        for (const std::string& e : v.Elements) s += e + ";";
        return s + "]";
      }
      case TValueKind::List: {
        std::string s = "list (";
        for (const TLayoutValue& i : v.Items) s += Show(i) + ";";
        return s + ")";
      }
      default:
        return "?";
    }
  }
  std::vector<std::string> log;
  std::vector<const uint8_t*> binaryViews;
};

// A stream that uses every value kind, a child and a grandchild.
Bytes EveryKind() {
  Bytes b;
  b.Sig().Comp("TRoot", "Root");
  // The lowest value of each width, where a reader that forgets the sign would report 128 instead
  // of -128.
  b.Prop("A").I8(-128).Prop("B").I16(-32768).Prop("C").I32(INT32_MIN);
  b.Prop("S")
      .Str(
          "Schlie\xDF"
          "en")
      .Prop("Empty")
      .Str("")
      .Prop("Id")
      .Ident("clBtnFace");
  b.Prop("F").Raw({8}).Prop("T").Raw({9});
  b.Prop("Data").Bin({1, 2, 3});
  // A set is a run of short strings ended by an empty one; the elements have no kind byte.
  b.Prop("Anchors").Raw({11}).Short("akLeft").Short("akTop").End();
  b.Prop("Style").Raw({11}).End();
  b.Prop("L").Raw({12}).U32(3).Text("abc");
  // A list whose items differ in kind, the last being a list itself. The first End() closes the
  // inner list, the second the outer one.
  b.Prop("Size").Raw({1}).I16(432).I16(189).Raw({1}).I8(1).End().End();
  // Ends the root's properties. From here on a name is the class of a child, no longer a property.
  b.End();
  // Closes only Kid's properties, so the component that follows is Kid's child and not its
  // sibling.
  b.Comp("TChild", "Kid").Prop("Left").I8(8).End();
  b.Comp("TChild", "Grandkid").End().End();  // no properties, no children
  b.End();
  b.End();
  return b;
}

// Must be changed together with EveryKind(). The literal with \xDF is split because the e after it
// is a hex digit and would become part of the escape.
const std::vector<std::string> kEveryKindLog = {
    "begin TRoot Root 0",
    "A = i8 -128",
    "B = i16 -32768",
    "C = i32 -2147483648",
    "S = str 'Schlie\xDF"
    "en'",
    "Empty = str ''",
    "Id = ident clBtnFace",
    "F = false",
    "T = true",
    "Data = bin 1 2 3",
    "Anchors = set [akLeft;akTop;]",
    "Style = set []",
    "L = lstr 'abc'",
    "Size = list (i16 432;i16 189;list (i8 1;);)",
    "begin TChild Kid 1",
    "Left = i8 8",
    "begin TChild Grandkid 2",
    "end",
    "end",
    "end",
};

TEST(LayoutReader, ReportsEveryKindInStoredOrder) {
  const Bytes b = EveryKind();
  RecordingSink sink;
  ReadLayout(b.v.data(), b.v.size(), sink);
  EXPECT_EQ(sink.log, kEveryKindLog);
  // The binary value is a view into the input, not a copy.
  ASSERT_EQ(sink.binaryViews.size(), 1u);
  // The stored value from its kind byte on: kind 10, length 3, then the data. Finding it in the
  // input and stepping over 5 bytes gives the address that the sink must have received.
  const uint8_t want[] = {10, 3, 0, 0, 0, 1, 2, 3};
  auto at = std::search(b.v.begin(), b.v.end(), std::begin(want), std::end(want));
  ASSERT_NE(at, b.v.end());
  EXPECT_EQ(sink.binaryViews[0], b.v.data() + (at - b.v.begin()) + 5);
}

// Turns the outcome into a string so that success and failure compare in the same way. Only
// EReadError is caught; any other exception escapes and fails the test.
std::string ReadError(const std::vector<uint8_t>& v) {
  RecordingSink sink;
  try {
    ReadLayout(v.data(), v.size(), sink);
  } catch (const EReadError& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(LayoutReader, EveryTruncationIsAReadError) {
  // Cut the stream after each of its bytes: whatever value, name or marker the cut falls in, the
  // reader stops with the read error and reads nothing beyond the cut (the copy has no slack).
  const Bytes b = EveryKind();
  // Starts at 4, since a cut inside the signature is a format error and not a read error. It stops
  // one byte short of the whole stream, which is valid.
  for (size_t n = 4; n < b.v.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> cut(b.v.begin(), b.v.begin() + n);
    cut.shrink_to_fit();
    EXPECT_EQ(ReadError(cut), kReadErrorText);
  }
}

TEST(LayoutReader, MalformedStreams) {
  // Depth 2 gives 1 1 0 0 as the value of P: two lists opened, two closed. The last two End()
  // calls close the root's properties and children.
  auto deepLists = [](int depth) {
    Bytes b;
    b.Sig().Comp("TRoot", "Root").Prop("P");
    for (int i = 0; i < depth; ++i) b.Raw({1});
    for (int i = 0; i < depth; ++i) b.End();
    b.End().End();
    return b.v;
  };
  // Each component closes its empty property list at once, so the next one becomes its child. The
  // second loop then closes all the child lists.
  auto deepComponents = [](int depth) {
    Bytes b;
    b.Sig();
    for (int i = 0; i < depth; ++i) b.Comp("TC", "c").End();
    for (int i = 0; i < depth; ++i) b.End();
    return b.v;
  };
  // The message tells the two failures apart. The lengths 0xFFFFFFFF and 0x7FFFFFFF go far beyond
  // the few bytes that follow and must be rejected against what is left, without an end position
  // that wraps around.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"empty input", {}, kBadFormatText},
      {"cut signature", Bytes().Text("TPF").v, kBadFormatText},
      {"bad signature", Bytes().Text("TPF1").Comp("TRoot", "Root").End().End().v, kBadFormatText},
      {"no root", Bytes().Sig().v, kReadErrorText},
      {"empty class name", Bytes().Sig().Comp("", "Root").End().End().v, kBadFormatText},
      {"kind 5", Bytes().Sig().Comp("TRoot", "R").Prop("P").Raw({5, 0, 0}).End().End().v, kBadFormatText},
      {"kind 13", Bytes().Sig().Comp("TRoot", "R").Prop("P").Raw({13, 0}).End().End().v, kBadFormatText},
      {"kind 255", Bytes().Sig().Comp("TRoot", "R").Prop("P").Raw({255}).End().End().v, kBadFormatText},
      {"end marker as a value", Bytes().Sig().Comp("TRoot", "R").Prop("P").Raw({0}).End().End().v,
       kBadFormatText},
      {"unknown kind inside a list", Bytes().Sig().Comp("TRoot", "R").Prop("P").Raw({1, 14, 0}).End().End().v,
       kBadFormatText},
      {"short string past the end", Bytes().Sig().Comp("TRoot", "R").Prop("P").Raw({6, 200}).Text("abc").v,
       kReadErrorText},
      {"binary length past the end",
       Bytes().Sig().Comp("TRoot", "R").Prop("P").Raw({10}).U32(0xFFFFFFFF).Raw({1, 2, 0, 0}).v,
       kReadErrorText},
      {"long string length past the end",
       Bytes().Sig().Comp("TRoot", "R").Prop("P").Raw({12}).U32(0x7FFFFFFF).Text("abc").End().End().v,
       kReadErrorText},
      {"set without its closing name", Bytes().Sig().Comp("TRoot", "R").Prop("P").Raw({11}).Short("a").v,
       kReadErrorText},
      {"list without its end", Bytes().Sig().Comp("TRoot", "R").Prop("P").Raw({1}).I8(1).I8(2).v,
       kReadErrorText},
      {"lists nested too deep", deepLists(100000), kBadFormatText},
      {"components nested too deep", deepComponents(100000), kBadFormatText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An exact copy without spare capacity, as in the truncation test, so that a read past the end
    // leaves the allocation.
    std::vector<uint8_t> exact(c.bytes);
    exact.shrink_to_fit();
    EXPECT_EQ(ReadError(exact), c.message);
  }
  // Nesting below the limit is an ordinary stream.
  EXPECT_EQ(ReadError(deepLists(kMaxLayoutDepth)), "(no error)");
  // The limit itself is still allowed. The root counts as the first level, so the deepest
  // component here has depth kMaxLayoutDepth - 1.
  EXPECT_EQ(ReadError(deepComponents(kMaxLayoutDepth)), "(no error)");
}

// Spells out what the writer must produce, in order.
class LayoutWriterTest : public ::testing::Test {
 protected:
  // Checks the next bytes of the output and moves pos_ on, so the calls must follow the order of
  // the stream. The ASSERT leaves only this helper; the test goes on with its next expectation.
  void ExpectBytes(std::initializer_list<int> bytes) {
    for (int b : bytes) {
      ASSERT_LT(pos_, static_cast<size_t>(out_.GetSize()));
      EXPECT_EQ(out_.Memory()[pos_], static_cast<uint8_t>(b)) << "at offset " << pos_;
      ++pos_;
    }
  }
  // Bare means a length byte and the characters without a kind byte, the form of names and set
  // elements.
  void ExpectBareString(const std::string& s) {
    ExpectBytes({static_cast<int>(s.size())});
    for (char c : s) ExpectBytes({static_cast<unsigned char>(c)});
  }
  void ExpectSignature() {
    // The signature is the one text without a length byte in front.
    for (char c : std::string("TPF0")) ExpectBytes({c});
  }
  void ExpectEndOfList() { ExpectBytes({0}); }
  // Without this, surplus bytes after the last expected one would go unnoticed.
  void ExpectEndOfStream() { EXPECT_EQ(pos_, static_cast<size_t>(out_.GetSize())); }

  // Marks every value as Int32, so a shorter kind in the output can only come from the writer's
  // own choice by value.
  static TLayoutValue Int(int32_t v) {
    TLayoutValue x;
    x.Kind = TValueKind::Int32;
    x.Int = v;
    return x;
  }

  // Declared before writer_, which is built from it: members are initialised in the order of
  // declaration.
  TMemoryStream out_;
  TLayoutWriter writer_{out_};
  size_t pos_ = 0;
};

TEST_F(LayoutWriterTest, IntegersTakeTheSmallestKind) {
  // The values stand on both sides of each limit: 127 fits one byte, 128 needs two, 32768 needs
  // four. 552052 is 0x00086C74, stored lowest byte first as 74 6C 08 00.
  struct Case {
    int32_t value;
    std::vector<int> bytes;
  } cases[] = {
      {0, {2, 0}},
      {127, {2, 0x7F}},
      {-128, {2, 0x80}},
      {128, {3, 0x80, 0}},
      {-129, {3, 0x7F, 0xFF}},
      {32767, {3, 0xFF, 0x7F}},
      {-32768, {3, 0x00, 0x80}},
      {32768, {4, 0, 0x80, 0, 0}},
      {-32769, {4, 0xFF, 0x7F, 0xFF, 0xFF}},
      {552052, {4, 0x74, 0x6C, 0x08, 0x00}},
      {INT32_MIN, {4, 0, 0, 0, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TMemoryStream s;
    // Writes the value alone, so the stream holds neither signature nor name and the comparison
    // starts at byte 0.
    TLayoutWriter::WriteValue(s, Int(c.value));
    ASSERT_EQ(s.GetSize(), static_cast<int64_t>(c.bytes.size()));
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(s.Memory()[i], c.bytes[i]) << i;
  }
}

TEST_F(LayoutWriterTest, WritesComponentsPropertiesAndMarkers) {
  TLayoutValue anchors;
  anchors.Kind = TValueKind::Set;
  anchors.Elements = {"akLeft", "akTop"};
  TLayoutValue longText;
  longText.Kind = TValueKind::String;
  // One character more than a length byte can count, which forces the long form with a length of
  // four bytes.
  longText.Str = std::string(256, 'x');
  const uint8_t blob[] = {0xAA, 0xBB};
  TLayoutValue bin;
  bin.Kind = TValueKind::Binary;
  // The value only points at the array, so blob has to stay alive until the value is written.
  bin.Data = blob;
  bin.DataLength = 2;

  writer_.BeginComponent("TRoot", "Root", 0);
  writer_.Property("Tag", Int(-1));
  // Nothing tells the writer that the root's properties are finished. Beginning the first child is
  // what makes it write their end marker.
  writer_.BeginComponent("TKid", "A", 1);
  writer_.Property("Anchors", anchors);
  writer_.Property("Text", longText);
  writer_.EndComponent();
  writer_.BeginComponent("TKid", "B", 1);
  writer_.Property("Blob", bin);
  // B has no children, so this one call has to produce two zero bytes: the end of its properties
  // and the end of its empty child list.
  writer_.EndComponent();
  writer_.EndComponent();

  ExpectSignature();
  ExpectBareString("TRoot");
  ExpectBareString("Root");
  ExpectBareString("Tag");
  ExpectBytes({2, 0xFF});
  ExpectEndOfList();  // root's properties
  ExpectBareString("TKid");
  ExpectBareString("A");
  ExpectBareString("Anchors");
  ExpectBytes({11});
  ExpectBareString("akLeft");
  ExpectBareString("akTop");
  ExpectEndOfList();  // set
  ExpectBareString("Text");
  ExpectBytes({12, 0, 1, 0, 0});  // too long for a short string
  // Steps over the 256 characters; their content is not compared, only their number.
  pos_ += 256;
  ExpectEndOfList();  // A's properties
  ExpectEndOfList();  // A's children
  ExpectBareString("TKid");
  ExpectBareString("B");
  ExpectBareString("Blob");
  ExpectBytes({10, 2, 0, 0, 0, 0xAA, 0xBB});
  ExpectEndOfList();
  ExpectEndOfList();
  ExpectEndOfList();  // root's children
  ExpectEndOfStream();
}

// Holds because each integer in EveryKind() already has the narrowest kind for its value; an
// integer stored wider there could come back shorter. The long string "abc" shows that the writer
// keeps that kind even where the short form would do.
TEST_F(LayoutWriterTest, ReadingIntoTheWriterCopiesTheStream) {
  const Bytes b = EveryKind();
  ReadLayout(b.v.data(), b.v.size(), writer_);
  ASSERT_EQ(out_.GetSize(), static_cast<int64_t>(b.v.size()));
  EXPECT_EQ(std::memcmp(out_.Memory(), b.v.data(), b.v.size()), 0);
}

TEST_F(LayoutWriterTest, RefusesWhatCannotBeReadBack) {
  writer_.BeginComponent("TRoot", "Root", 0);
  // A name has a single length byte, so 256 characters do not fit, and an empty name would be read
  // as the end of the properties.
  EXPECT_THROW(writer_.Property(std::string(256, 'n'), Int(1)), EWriteError);
  EXPECT_THROW(writer_.Property("", Int(1)), EWriteError);
  TLayoutValue set;
  set.Kind = TValueKind::Set;
  // The empty element would end the set early, and what follows it would be taken for the next
  // property.
  set.Elements = {"a", ""};
  EXPECT_THROW(writer_.Property("S", set), EWriteError);
  TLayoutValue ident;
  ident.Kind = TValueKind::Ident;
  // Unlike a string, an identifier has no long form to fall back on.
  ident.Str = std::string(300, 'i');
  EXPECT_THROW(writer_.Property("I", ident), EWriteError);
}

// Stands outside the fixture because the tests below do not use it and cannot reach its protected
// Int().
TLayoutValue OneInt() {
  TLayoutValue x;
  x.Kind = TValueKind::Int8;
  x.Int = 1;
  return x;
}

// Each of these would be read back as something else than what was written, or not at all.
TEST(LayoutWriter, RefusesTreesTheReaderReadsDifferently) {
  // Once a child has begun, the parent's property list is closed in the stream. A property written
  // after that would be read as the class name of another child, at the root as well as further
  // down.
  struct Case {
    const char* name;
    std::function<void(TLayoutWriter&)> write;
  } cases[] = {
      {"empty class name below the root", [](TLayoutWriter& w) { w.BeginComponent("", "A", 1); }},
      {"property after the first child has begun",
       [](TLayoutWriter& w) {
         w.BeginComponent("TKid", "A", 1);
         w.EndComponent();
         w.Property("Late", OneInt());
       }},
      {"property of a child after its own child",
       [](TLayoutWriter& w) {
         w.BeginComponent("TKid", "A", 1);
         w.BeginComponent("TKid", "B", 2);
         w.EndComponent();
         w.Property("Late", OneInt());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream out;
    TLayoutWriter w(out);
    // The root is opened outside EXPECT_THROW, so an error here cannot pass for the expected one.
    w.BeginComponent("TRoot", "Root", 0);
    EXPECT_THROW(c.write(w), EWriteError);
  }
}

// A tree nested as deep as the reader takes reads back unchanged; one level more is refused when it
// is written, not when it is read.
TEST(LayoutWriter, NestingStopsWhereTheReaderStops) {
  TLayoutValue lists;
  lists.Kind = TValueKind::List;
  // Begins at 1 because lists is already one level deep. With a limit of 3 the loop would wrap it
  // twice, giving three levels.
  for (int i = 1; i < kMaxLayoutDepth; ++i) {
    TLayoutValue outer;
    outer.Kind = TValueKind::List;
    outer.Items.push_back(lists);
    lists = outer;
  }
  TLayoutValue tooDeep;
  tooDeep.Kind = TValueKind::List;
  tooDeep.Items.push_back(lists);

  TMemoryStream out;
  TLayoutWriter w(out);
  // Opens components down to the last allowed depth, so the lists are tried at the deepest place.
  // Both kinds of nesting reach their full limit together, which shows that they are counted
  // separately.
  for (int depth = 0; depth < kMaxLayoutDepth; ++depth) w.BeginComponent("TKid", "K", depth);
  w.Property("Lists", lists);
  EXPECT_THROW(w.Property("Lists", tooDeep), EWriteError);
  EXPECT_THROW(w.BeginComponent("TKid", "K", kMaxLayoutDepth), EWriteError);

  TMemoryStream complete;
  // A fresh writer, since the first one has had calls refused and its components are still open.
  TLayoutWriter ok(complete);
  for (int depth = 0; depth < kMaxLayoutDepth; ++depth) ok.BeginComponent("TKid", "K", depth);
  ok.Property("Lists", lists);
  for (int depth = 0; depth < kMaxLayoutDepth; ++depth) ok.EndComponent();
  TMemoryStream copy;
  TLayoutWriter again(copy);
  // The reader drives a second writer. Equal bytes show that it accepted the full depth and lost
  // nothing.
  ReadLayout(complete.Memory(), static_cast<size_t>(complete.GetSize()), again);
  ASSERT_EQ(copy.GetSize(), complete.GetSize());
  EXPECT_EQ(std::memcmp(copy.Memory(), complete.Memory(), static_cast<size_t>(complete.GetSize())), 0);
}

// --- LoadLayout on small components of this test ---

std::vector<std::string>* gEvents = nullptr;  // set by each test

// Knows a single method name. The handler it returns writes to gEvents, so a test can see that the
// right one was attached by calling it.
class TTestContext : public TLayoutContext {
 public:
  TNotifyEvent FindMethod(const std::string& name) override {
    if (name == "DoClick") return [](TObject*) { gEvents->push_back("clicked"); };
    throw EClassNotFound("no method " + name);
  }
};

// Keeps what the loader hands over in plain members, and notes in gEvents when it is told that
// loading is done.
class TTestPart : public TComponent {
 public:
  using TComponent::TComponent;
  bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                            TLayoutContext& context) override {
    // IsText() covers the short and the long string kind; the first test stores one caption in
    // each form.
    if (name == "Caption" && value.IsText()) {
      caption = value.Str;
      return true;
    }
    if (name == "OnClick" && value.Kind == TValueKind::Ident) {
      onClick = context.FindMethod(value.Str);
      return true;
    }
    // Names and kinds not handled above go to the base class, whose answer decides whether the
    // loader goes on to the binary properties or fails.
    return TComponent::SetPublishedProperty(name, value, context);
  }
  void DefineProperties(TFiler& filer) override {
    TComponent::DefineProperties(filer);
    // No stream in these tests stores this property. Its reader leaves a trace, so a loader that
    // ran the first definition instead of the matching one would be noticed.
    filer.DefineBinaryProperty(
        "Other", [](TStream&) { gEvents->push_back("wrong reader"); }, nullptr, true);
    filer.DefineBinaryProperty(
        "Blob",
        [this](TStream& s) {
          // Taken before reading, to show that the reader starts at the beginning of its stream.
          // The size is taken from the stream too, so extra bytes behind the value would end up in
          // blob.
          blobPosition = s.GetPosition();
          blob.resize(static_cast<size_t>(s.GetSize()));
          s.ReadBuffer(blob.data(), static_cast<int64_t>(blob.size()));
        },
        nullptr, true);
  }
  void Loaded() override { gEvents->push_back("loaded " + GetName()); }

  std::string caption;
  TNotifyEvent onClick;
  std::vector<uint8_t> blob;
  // Tells a reader that never ran from one that started at position 0.
  int64_t blobPosition = -1;
};

// Adds nothing but another class name, which the case of a field stored with the wrong class
// needs.
class TTestOther : public TTestPart {
 public:
  using TTestPart::TTestPart;
};

class TTestRoot : public TComponent {
 public:
  TTestRoot() : TComponent(nullptr) {}
  bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                            TLayoutContext& context) override {
    // Accepts an integer of any width, since the stored kind depends on the value.
    if (name == "Tag" && value.IsInteger()) {
      tag = value.Int;
      return true;
    }
    return TComponent::SetPublishedProperty(name, value, context);
  }
  void Loaded() override { gEvents->push_back("loaded root " + GetName()); }

  // Set through the entries of kFields. These pointers do not own the parts, which are created
  // with the root as their owner.
  TTestPart* first = nullptr;
  TTestPart* second = nullptr;
  TTestOther* other = nullptr;
  int32_t tag = 0;
};

// Each entry has the field's name, its class, a function that creates the part and one that stores
// it. The casts in the last are unchecked, so a part may only be stored if its class matches the
// entry.
const std::vector<TFieldEntry> kFields = {
    {"first", "TTestPart", [](TComponent& r) -> TComponent* { return new TTestPart(&r); },
     [](TComponent& r, TComponent* c) { static_cast<TTestRoot&>(r).first = static_cast<TTestPart*>(c); }},
    {"second", "TTestPart", [](TComponent& r) -> TComponent* { return new TTestPart(&r); },
     [](TComponent& r, TComponent* c) { static_cast<TTestRoot&>(r).second = static_cast<TTestPart*>(c); }},
    {"other", "TTestOther", [](TComponent& r) -> TComponent* { return new TTestOther(&r); },
     [](TComponent& r, TComponent* c) { static_cast<TTestRoot&>(r).other = static_cast<TTestOther*>(c); }},
};

class LoadLayoutTest : public ::testing::Test {
 protected:
  // The parts have no access to the fixture, so they reach its event list through the global
  // pointer, set for the length of one test.
  void SetUp() override { gEvents = &events_; }
  void TearDown() override { gEvents = nullptr; }
  void Load(const Bytes& b) { LoadLayout(b.v.data(), b.v.size(), root_, "TTestRoot", kFields, context_); }

  std::vector<std::string> events_;
  TTestRoot root_;
  TTestContext context_;
};

TEST_F(LoadLayoutTest, CreatesAssignsAndAppliesInStoredOrder) {
  Bytes b;
  b.Sig().Comp("TTestRoot", "MainWindow").Prop("Tag").I16(-300).End();
  // "second" is stored before "first", the reverse of kFields, so the order of creation shows
  // whether the loader follows the stream or the table.
  b.Comp("TTestPart", "second").Prop("Caption").Str("zwei").Prop("Left").I8(88).Prop("Top").I8(48);
  b.Prop("Blob").Bin({7, 8, 9}).Prop("OnClick").Ident("DoClick").End().End();
  b.Comp("TTestPart", "first").Prop("Caption").Raw({12}).U32(4).Text("eins").End().End();
  b.Comp("TTestPart", "spare").End().End();  // no field of that name: created and owned, not stored
  b.Comp("TTestOther", "other").End().End();
  b.End();
  Load(b);

  EXPECT_EQ(root_.GetName(), "MainWindow");
  EXPECT_EQ(root_.tag, -300);
  ASSERT_EQ(root_.ComponentCount(), 4u);
  ASSERT_NE(root_.first, nullptr);
  ASSERT_NE(root_.second, nullptr);
  EXPECT_EQ(root_.GetComponent(0), root_.second);
  EXPECT_EQ(root_.GetComponent(1), root_.first);
  EXPECT_EQ(root_.second->GetName(), "second");
  EXPECT_EQ(root_.second->GetOwner(), &root_);
  EXPECT_EQ(root_.second->caption, "zwei");
  EXPECT_EQ(root_.first->caption, "eins");
  EXPECT_EQ(root_.second->blob, (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(root_.second->blobPosition, 0);
  // ASSERT, because the handler is called below and an empty one could not be.
  ASSERT_TRUE(root_.second->onClick);
  EXPECT_EQ(root_.FindComponent("spare")->GetName(), "spare");
  EXPECT_EQ(root_.other, root_.FindComponent("other"));

  root_.second->onClick(nullptr);
  // The parts are told in stored order and the root last, when all its fields are set. The click
  // comes after them, so loading did not run the handler.
  EXPECT_EQ(events_, (std::vector<std::string>{"loaded second", "loaded first", "loaded spare",
                                               "loaded other", "loaded root MainWindow", "clicked"}));
}

TEST_F(LoadLayoutTest, BinaryPropertyGetsExactlyItsBytes) {
  // The stream handed to the reader ends where the value ends, even with more bytes behind it.
  Bytes b;
  // An empty value still has to reach its reader, which the position 0 instead of -1 shows below.
  b.Sig().Comp("TTestRoot", "R").End().Comp("TTestPart", "first").Prop("Blob").Bin({}).End().End();
  b.Comp("TTestPart", "second").Prop("Blob").Bin({1, 2, 3, 4, 5}).Prop("Caption").Str("after").End().End();
  // There only because a declared field without a component fails the load.
  b.Comp("TTestOther", "other").End().End().End();
  Load(b);
  EXPECT_TRUE(root_.first->blob.empty());
  EXPECT_EQ(root_.first->blobPosition, 0);
  EXPECT_EQ(root_.second->blob, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(root_.second->caption, "after");
}

TEST_F(LoadLayoutTest, Failures) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
    // Says which of the two exception types is expected, as the message alone would not show it.
    bool classNotFound;
  } cases[] = {
      {"root of another class", Bytes().Sig().Comp("TOtherRoot", "R").End().End(), kBadFormatText, false},
      {"class the root does not declare",
       Bytes().Sig().Comp("TTestRoot", "R").End().Comp("TFoo", "x").End().End().End(),
       "Klasse TFoo nicht gefunden", true},
      {"unknown property on the root", Bytes().Sig().Comp("TTestRoot", "R").Prop("Foo").I8(1).End().End(),
       "Eigenschaft Foo existiert nicht", false},
      {"unknown property on a component",
       Bytes()
           .Sig()
           .Comp("TTestRoot", "R")
           .End()
           .Comp("TTestPart", "first")
           .Prop("Width")
           .I8(1)
           .End()
           .End()
           .End(),
       "Eigenschaft Width existiert nicht", false},
      {"defined binary property with a text",
       Bytes()
           .Sig()
           .Comp("TTestRoot", "R")
           .End()
           .Comp("TTestPart", "first")
           .Prop("Blob")
           .Str("x")
           .End()
           .End()
           .End(),
       "Ung\xFCltiger Eigenschaftswert", false},
      {"defined binary property with an integer",
       Bytes()
           .Sig()
           .Comp("TTestRoot", "R")
           .End()
           .Comp("TTestPart", "first")
           .Prop("Blob")
           .I8(0)
           .End()
           .End()
           .End(),
       "Ung\xFCltiger Eigenschaftswert", false},
      {"truncated after a component was created",
       Bytes()
           .Sig()
           .Comp("TTestRoot", "R")
           .End()
           .Comp("TTestPart", "first")
           .Prop("Caption")
           .Raw({6, 9})
           .Text("ab"),
       kReadErrorText, false},
      // The root's code relies on every declared field: one left empty is named, whatever else loaded.
      {"declared field not stored",
       Bytes()
           .Sig()
           .Comp("TTestRoot", "R")
           .End()
           .Comp("TTestPart", "first")
           .End()
           .End()
           .Comp("TTestOther", "other")
           .End()
           .End()
           .End(),
       FormatText(libtexts::kComponentMissing, {"second"}), false},
      {"declared field stored under another name",
       Bytes()
           .Sig()
           .Comp("TTestRoot", "R")
           .End()
           .Comp("TTestPart", "first")
           .End()
           .End()
           .Comp("TTestPart", "secondButton")
           .End()
           .End()
           .Comp("TTestOther", "other")
           .End()
           .End()
           .End(),
       FormatText(libtexts::kComponentMissing, {"second"}), false},
      {"declared field stored with another class",
       Bytes()
           .Sig()
           .Comp("TTestRoot", "R")
           .End()
           .Comp("TTestPart", "first")
           .End()
           .End()
           .Comp("TTestPart", "second")
           .End()
           .End()
           .Comp("TTestPart", "other")
           .End()
           .End()
           .End(),
       FormatText(libtexts::kComponentMissing, {"other"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    // A new root for each case, so that parts created before one failure cannot fill the fields of
    // the next case.
    TTestRoot root;
    try {
      LoadLayout(c.bytes.v.data(), c.bytes.v.size(), root, "TTestRoot", kFields, context_);
      // Reached only if the load went through. It records the failure without leaving the test, so
      // the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const EClassNotFound& e) {
      EXPECT_TRUE(c.classNotFound);
      EXPECT_EQ(e.Message(), c.message);
    } catch (const EReadError& e) {
      EXPECT_FALSE(c.classNotFound);
      EXPECT_EQ(e.Message(), c.message);
    }
    // Nothing is told that it was loaded when the layout failed; what was created stays with the root.
    EXPECT_TRUE(events_.empty());
  }
}

}  // namespace
