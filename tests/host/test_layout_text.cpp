// The layout's text form, the real layout of the window, the resource walker and the package check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Classes.h"
#include "Cp1252.h"
#include "LayoutTool.h"
#include "LayoutWriter.h"
#include "MainWindowFields.h"
#include "PeResources.h"
#include "ProgramTexts.h"
#include "Sha256.h"
#include "SysUtils.h"
#include "TextForm.h"

namespace {

// Binary mode keeps line ends and package bytes as they are on disk. EXPECT_TRUE doesn't stop the
// function, so a file that can't be opened records a failure with its path and yields an empty
// string.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies the whole stream from its start, so the result outlives the stream. The helpers below
// return this copy after their local TMemoryStream is gone.
std::vector<uint8_t> Bytes(TMemoryStream& out) {
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.GetSize());
}

// Compiles a text that marks a place for the package. The options hold plain pointers to the local
// stream and to the caller's caption, so both must live until Compile returns. A null caption
// leaves the one in the text.
std::vector<uint8_t> Compile(const std::string& text, const std::string& package,
                             const std::string* caption = nullptr) {
  TReadOnlyMemoryStream source(package.data(), static_cast<int64_t>(package.size()));
  TMemoryStream out;
  layouttool::TCompileOptions options;
  options.Package = &source;
  options.Caption = caption;
  layouttool::Compile(text, options, out);
  return Bytes(out);
}

// A text without a place for a package, as a full decompile prints it.
std::vector<uint8_t> CompilePlain(const std::string& text) {
  TMemoryStream out;
  layouttool::Compile(text, layouttool::TCompileOptions(), out);
  return Bytes(out);
}

// With full unset, a consistent package record prints as an empty TheData beside DataSize = 0, and
// its bytes are reported through packages. With full set they are printed as hex, and the text
// then compiles through CompilePlain.
std::string Decompile(const std::vector<uint8_t>& binary,
                      std::vector<layouttext::TPackageView>* packages = nullptr, bool full = false) {
  return layouttext::DecompileLayout(binary.data(), binary.size(), packages, full);
}

// Turns a thrown Exception into its message. If f returns normally the result is "(no error)", so
// a search for the expected message fails and the output shows why. Other exception types pass
// through and gtest reports them as failures of the test.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

std::string TextError(const std::string& text) {
  return ErrorOf([&] { CompilePlain(text); });
}

// A stream written value by value, for what no text can say.
class TStreamBuilder {
 public:
  // w_ is built on out_, and members are initialised in the order they are declared, so out_ has
  // to stay above w_.
  TStreamBuilder() : w_(out_) {}
  TStreamBuilder& Begin(const std::string& cls, const std::string& name) {
    // The writer gets the depth before the increment: 0 for the root, 1 for a component begun
    // inside it. End lowers it again, so a sibling gets the same depth as the component before it.
    w_.BeginComponent(cls, name, depth_++);
    return *this;
  }
  TStreamBuilder& Property(const std::string& name, const TLayoutValue& v) {
    w_.Property(name, v);
    return *this;
  }
  TStreamBuilder& End() {
    w_.EndComponent();
    --depth_;
    return *this;
  }
  // Returns a copy, so a whole chain can run on a temporary builder that dies at the end of the
  // expression.
  std::vector<uint8_t> Done() { return Bytes(out_); }

 private:
  TMemoryStream out_;
  TLayoutWriter w_;
  int depth_ = 0;
};

// Fills in the kind and the string only. A set or an integer gets its Elements or Int from the
// caller afterwards.
TLayoutValue Value(TValueKind kind, const std::string& s = "") {
  TLayoutValue v;
  v.Kind = kind;
  v.Str = s;
  return v;
}

// --- the real layout ---

class RealLayout : public ::testing::Test {
 protected:
  // Runs once for the whole suite, because compiling the layout with its half-megabyte package for
  // each test would be wasted work. The tests share the three objects and must only read them.
  // binary_ comes last since it is made from the other two.
  static void SetUpTestSuite() {
    text_ = new std::string(ReadFile(SEP_LAYOUT_TEXT));
    package_ = new std::string(ReadFile(SEP_SAMPLE_PACKAGE));
    binary_ = new std::vector<uint8_t>(Compile(*text_, *package_));
  }
  static void TearDownTestSuite() {
    delete text_;
    delete package_;
    delete binary_;
  }

  // Spells the stream out in order.
  void ExpectBytes(const std::string& bytes) {
    // Checked before the comparison below, which would otherwise read past the end of the vector.
    // ASSERT leaves only this helper, not the calling test, and pos_ then stays where it was, so
    // later expectations compare at the same offset.
    ASSERT_LE(pos_ + bytes.size(), binary_->size()) << "stream ends before offset " << pos_;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(binary_->data() + pos_), bytes.size()), bytes)
        << "at offset " << pos_;
    pos_ += bytes.size();
  }
  // A literal with its NUL bytes.
  template <size_t N>
  void ExpectLiteral(const char (&bytes)[N]) {
    ExpectBytes(std::string(bytes, N - 1));
  }
  // One length byte, then the characters without a terminator. The length has to fit that byte, so
  // this form ends at 255 characters.
  void ExpectBareString(const std::string& s) {
    ExpectBytes(std::string(1, static_cast<char>(s.size())) + s);
  }
  void ExpectEndOfList() { ExpectBytes(std::string(1, '\0')); }
  void ExpectInt8(const char* name, int v) {
    ExpectBareString(name);
    ExpectBytes({'\x02', static_cast<char>(v)});
  }
  void ExpectInt16(const char* name, int v) {
    ExpectBareString(name);
    ExpectBytes({'\x03', static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
  }
  void ExpectString(const char* name, const std::string& v) {
    ExpectBareString(name);
    ExpectBytes("\x06");
    ExpectBareString(v);
  }
  void ExpectIdent(const char* name, const std::string& v) {
    ExpectBareString(name);
    ExpectBytes("\x07");
    ExpectBareString(v);
  }
  void ExpectBool(const char* name, bool v) {
    ExpectBareString(name);
    ExpectBytes(v ? "\x09" : "\x08");
  }
  void ExpectSet(const char* name, std::initializer_list<const char*> elements) {
    ExpectBareString(name);
    ExpectBytes("\x0B");
    for (const char* e : elements) ExpectBareString(e);
    ExpectEndOfList();
  }
  static std::string* text_;
  static std::string* package_;
  static std::vector<uint8_t>* binary_;
  // Not static: gtest builds a new fixture object for each test, so the walk through the stream
  // starts at offset 0 every time.
  size_t pos_ = 0;
};

std::string* RealLayout::text_;
std::string* RealLayout::package_;
std::vector<uint8_t>* RealLayout::binary_;

TEST_F(RealLayout, TextToBinaryToTextIsTheIdentity) {
  std::vector<layouttext::TPackageView> packages;
  // The default form leaves the package bytes out and prints its empty place, just as the source
  // text has it. That is why the two texts can be equal although the binary carries the package.
  EXPECT_EQ(Decompile(*binary_, &packages), *text_);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].Component, "bnrydtPatch");
  EXPECT_EQ(packages[0].Size, 552052u);
}

// Other tests here have the size 552052 and its byte patterns written into them. If the sample is
// replaced, this test names the cause, while the others would fail with less obvious offsets and
// sizes.
TEST_F(RealLayout, SamplePackageIsTheCommittedOne) {
  EXPECT_EQ(package_->size(), 552052u);
  EXPECT_EQ(TSha256::Hex(package_->data(), package_->size()),
            "66e23b7abbb4df86aae630a4ebbb0836cefcb205755b95b04437d277b0cbd8df");
}

// What the program relies on in the compiled layout; the round trips prove the rest of its bytes.
TEST_F(RealLayout, BinaryHoldsTheDeclaredComponentsAndThePackageRecord) {
  // A std::string can be searched for patterns that contain NUL bytes, as long as the patterns are
  // built with an explicit length.
  const std::string binary(reinterpret_cast<const char*>(binary_->data()), binary_->size());
  auto bare = [](const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; };
  ExpectBytes("TPF0");
  ExpectBareString(texts::kFormClassName);
  ExpectBareString("frmSelfExtractingPatchMain");
  for (const TMainWindowField& f : kMainWindowFields) {
    SCOPED_TRACE(f.Field);
    // A component starts with its class and name; nothing else in the layout has that shape.
    const std::string start = bare(f.ClassName) + bare(f.Field);
    size_t count = 0;
    // Stepping by one after each hit finds every occurrence. Exactly one is wanted: zero means the
    // layout lacks a component the table declares, two means it holds it twice.
    for (size_t at = binary.find(start); at != std::string::npos; at = binary.find(start, at + 1)) ++count;
    EXPECT_EQ(count, 1u);
  }
  // The package record: DataSize in the 4-byte kind, then TheData with its count and every byte.
  const size_t record = binary.find(bare("DataSize") + std::string("\x04\x74\x6C\x08\x00", 5));
  ASSERT_NE(record, std::string::npos);
  // Kind 0x0A is followed by two little-endian numbers. The first is the length of the binary
  // value, 0x00086C78 = 552056, which counts the four bytes of the second. The second is the
  // package's own count, 0x00086C74 = 552052.
  const std::string head = bare("TheData") + std::string("\x0A\x78\x6C\x08\x00\x74\x6C\x08\x00", 9);
  // The search starts at the DataSize record, so a TheData that stood before it would not be
  // accepted.
  const size_t data = binary.find(head, record);
  ASSERT_NE(data, std::string::npos);
  // Makes sure that the whole package fits behind the head before memcmp reads that far.
  ASSERT_LE(data + head.size() + package_->size(), binary.size());
  EXPECT_EQ(std::memcmp(binary.data() + data + head.size(), package_->data(), package_->size()), 0);
}

TEST_F(RealLayout, ANewPackageChangesOnlyItsRecord) {
  const std::string other = "abc";
  const std::vector<uint8_t> small = Compile(*text_, other);
  // Three bytes of package instead of 552052, and DataSize 3 in the 1-byte kind instead of the 4-byte one.
  EXPECT_EQ(small.size(), binary_->size() - 552052 + 3 - 3);
  std::vector<layouttext::TPackageView> packages;
  // The package's size and bytes do not show in this form, so the text must come out the same as
  // with the large package. The bytes themselves are checked through the view below.
  EXPECT_EQ(Decompile(small, &packages), *text_);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packages[0].Data), packages[0].Size), other);
  // VerifyPackage answers with a description of the problem, and an empty string means that the
  // package matches.
  EXPECT_EQ(layouttool::VerifyPackage(small.data(), small.size(),
                                      reinterpret_cast<const uint8_t*>(other.data()), other.size()),
            "");
}

TEST_F(RealLayout, FullTextCompilesAloneToTheSameBytes) {
  std::vector<layouttext::TPackageView> packages;
  const std::string full = Decompile(*binary_, &packages, true);
  ASSERT_EQ(packages.size(), 1u);
  // The binary value begins with the package's count, lowest byte first: 552052 is 0x00086C74 and
  // prints as 746C0800. The spaces show that TheData belongs to a child of the root.
  EXPECT_NE(full.find("    TheData = {\n      746C0800"), std::string::npos);  // the count, 552052
  EXPECT_EQ(CompilePlain(full), *binary_);
  // A text that holds its package leaves no place for another.
  EXPECT_NE(ErrorOf([&] { Compile(full, "abc"); }).find("the text marks no place for the package"),
            std::string::npos);
}

TEST_F(RealLayout, CaptionReplacesTheRootsOwnAndNothingElse) {
  // The caption is given in Windows-1252, where 0xFC is the u with two dots. The text form prints
  // that byte as #252, which is how it appears in the expected text below.
  const std::string caption = "Update f\xFCr Quandelbrook 2.9.1.7";
  const std::vector<uint8_t> changed = Compile(*text_, *package_, &caption);
  std::string expected = *text_;
  const std::string old = "'Update f'#252'r Quandelbrook 3.0.0.3'";
  // Replaces the first occurrence in the text. If the old caption were not there, find would
  // return npos and replace would throw, so a changed layout text cannot slip through here.
  expected.replace(expected.find(old), old.size(), "'Update f'#252'r Quandelbrook 2.9.1.7'");
  EXPECT_EQ(Decompile(changed), expected);
  // The old and the new caption have the same number of characters, and so the stream keeps its
  // length.
  EXPECT_EQ(changed.size(), binary_->size());

  // 300 characters no longer fit the one-byte length of the short string kind, so the compiler has
  // to switch to the long kind.
  const std::string longer(300, 'x');
  const std::vector<uint8_t> big = Compile(*text_, *package_, &longer);
  const std::string b(big.begin(), big.end());
  // Kind 0x0C has a 4-byte length: 300 is 0x12C, stored as 2C 01 00 00. The 13 bytes are 1 + 7 for
  // the name, 1 for the kind and 4 for the length. The literal is split after \x07 because the C
  // of Caption would otherwise be read as another hex digit.
  EXPECT_NE(b.find(std::string("\x07"
                               "Caption\x0C\x2C\x01\0\0",
                               13) +
                   longer),
            std::string::npos);

  // The text has a proper place for the package, so the missing Caption is the only thing left to
  // complain about.
  const char* noCaption =
      "object A: TA\n  Left = 1\n  object P: TP\n    DataSize = 0\n    TheData = {}\n  end\nend\n";
  EXPECT_EQ(ErrorOf([&] { Compile(noCaption, "x", &caption); }),
            "the root component has no Caption to replace");
}

// --- the text form ---

TEST(TextForm, EveryValueKindRoundTrips) {
  // Printing is canonical: the printed text is the source, and it compiles back to the same bytes.
  const std::string text =
      "object Root: TRoot\n"
      "  Big = 552052\n"
      "  Small = -11\n"
      "  Mid = -300\n"
      "  Min = -2147483648\n"
      "  Max = 2147483647\n"
      "  S = 'Gr'#252#223'e ''x'' \\ '#13#10#9' '#128' '#129' '#127#0\n"
      "  Empty = ''\n"
      "  Quote = ''''\n"
      "  Long = '" +
      std::string(256, 'y') +
      "'\n"
      "  Id = clBtnFace\n"
      "  Dotted = a.b\n"
      "  F = False\n"
      "  T = True\n"
      "  NoSet = []\n"
      "  Set = [akLeft, akTop]\n"
      "  L = (\n"
      "    1\n"
      "    (\n"
      "      2\n"
      "      'x'\n"
      "    )\n"
      "    (    )\n"
      "    [a]\n"
      "    {\n"
      "      FF\n"
      "    }\n"
      "  )\n"
      "  NoList = (  )\n"
      "  NoBytes = {\n"
      "  }\n"
      "  Bin = {\n"
      "    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\n"
      "    20\n"
      "  }\n"
      "  Constraints.MinWidth = 1\n"
      "  object Child: TChild\n"
      "    object Grand: TGrand\n"
      "    end\n"
      "  end\n"
      "  object TNameless\n"
      "    X = 1\n"
      "  end\n"
      "end\n";
  const std::vector<uint8_t> binary = CompilePlain(text);
  // Holds only for text already in the printer's own form. Spacing, the case of keywords or a
  // joined string would be lost, which is what the next test covers.
  EXPECT_EQ(Decompile(binary), text);

  // At byte level: Windows-1252 in a short string, the smallest integer kinds, a long string kept long,
  // and a component without a name.
  const std::string b(binary.begin(), binary.end());
  // The length byte 0x16 is 22: the characters from G to the final NUL, with each doubled quote
  // stored as one. Name (2 bytes), kind and length add four, which gives 26. The literal breaks
  // before the e, since \xDFe would be taken as a single hex escape.
  const std::string s(
      "\x01S\x06\x16Gr\xFC\xDF"
      "e 'x' \\ \r\n\t \x80 \x81 \x7F\0",
      26);
  EXPECT_NE(b.find(s), std::string::npos);
  // The smallest kind that holds the value is chosen. -11 fits one signed byte, F5, under kind 2.
  EXPECT_NE(b.find(std::string("\x05Small\x02\xF5", 8)), std::string::npos);
  // -300 is below -128 and takes two bytes under kind 3: 0xFED4, stored as D4 FE.
  EXPECT_NE(b.find(std::string("\x03Mid\x03\xD4\xFE", 7)), std::string::npos);
  // 256 characters are one more than a length byte can state, so this is the shortest string of
  // the long kind. Its length 0x100 is stored as 00 01 00 00.
  EXPECT_NE(b.find(std::string("\x04Long\x0C\x00\x01\0\0", 10) + std::string(256, 'y')), std::string::npos);
  // The missing name is stored as a string of length 0 right after the class. The 16 bytes include
  // the literal's own terminating NUL, which matches the zero that closes the component's property
  // list.
  EXPECT_NE(b.find(std::string("\x09TNameless\x00\x01X\x02\x01", 16)), std::string::npos);
}

TEST(TextForm, AcceptsWhatTheEcosystemWritesBesideTheCanonicalForm) {
  // Joined strings, keywords in any case, spacing and CRLF line ends.
  const std::string loose =
      "OBJECT A : TA\r\n  S = 'a' +\r\n    'b'#67 + #68\r\n  B = true\r\n  X = {00 0a FF}\r\n  L = (1 2\r\n  "
      ")\r\nEnd";
  // The four pieces 'a', 'b', #67 and #68 join to abCD across the line break. The printed form has
  // LF line ends, keywords in one fixed case, bytes in upper-case hex without gaps and one list
  // item per line, and it ends with a line break the input lacked.
  EXPECT_EQ(
      Decompile(CompilePlain(loose)),
      "object A: TA\n  S = 'abCD'\n  B = True\n  X = {\n    000AFF\n  }\n  L = (\n    1\n    2\n  )\nend\n");
}

TEST(TextForm, Mistakes) {
  // The message is searched for as part of the error, so some cases leave the position out. Lines
  // and columns count from 1. The column may be the start of the value, as 7 for 1.5, or the point
  // the parser has reached, as 10 just after the three letters of nil.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "line 1, column 1: the text holds no component"},
      {"A: TA\nend", "line 1, column 2: expected 'object'"},
      {"object A: TA\n  X = 1\n", "line 3, column 1: the component A has no 'end'"},
      {"object A: TA\n  X 1\nend", "line 2, column 5: expected '=' after the property name"},
      {"object A: TA\n  object C: TC\n  end\n  X = 1\nend",
       "line 4, column 3: a property after the first child component"},
      {"object A: TA\n  X = '\xC3\xA4'\nend", "line 2, column 8: a byte above 127"},
      {"object A: TA\n  X = 'a\nb'\nend", "line 2, column 9: the string has no closing quote on its line"},
      {"object A: TA\n  X = 'a\tb'\nend", "line 2, column 9: a control character in a string"},
      {"object A: TA\n  X = 'a' + 1\nend", "line 2, column 13: expected a string after '+'"},
      {"object A: TA\n  X = #\nend", "line 2, column 8: expected decimal digits after #"},
      {"object A: TA\n  X = 12ab\nend", "a letter right after a number"},
      {"object A: TA\n  X = {0A B}\nend", "half a byte in a binary value"},
      {"object A: TA\n  X = {0G}\nend", "expected hex digits in a binary value"},
      {"object A: TA\n  X = [a b]\nend", "expected ',' or ']' in a set"},
      {"object A: TA\n  X = (1, 2)\nend", "line 2, column 9: a comma in a list"},
      {"object A: TA\n  X = (1\nend", "line 3, column 4: the list has no closing ')'"},
      {"object A: TA\n  X = %\nend", "line 2, column 7: expected a value"},
      {"object A: TA\nend\nobject B: TB\nend", "line 3, column 1: text after the root component's 'end'"},
      // What the program's reader has no kind or place for.
      {"object A: TA\n  X = 1.5\nend", "line 2, column 7: a floating-point value"},
      {"object A: TA\n  X = 2147483648\nend", "line 2, column 7: an integer beyond 32 bits"},
      {"object A: TA\n  X = -2147483649\nend", "line 2, column 7: an integer beyond 32 bits"},
      {"object A: TA\n  X = 99999999999999999999\nend", "line 2, column 7: an integer beyond 32 bits"},
      {"object A: TA\n  X = 'a'#256\nend", "line 2, column 13: a character above #255"},
      {"object A: TA\n  X = nil\nend", "line 2, column 10: nil"},
      {"object A: TA\n  X = <>\nend", "line 2, column 7: a collection"},
      {"inherited A: TA\nend", "line 1, column 10: an inherited component"},
      {"object A: TA\n  inline B: TB\n  end\nend", "line 2, column 9: an inline component"},
      {"object A: TA [1]\nend", "line 1, column 14: a component index"},
      {"object A: TA\n  X = " + std::string(33, '(') + std::string(33, ')') + "\nend",
       "line 2, column 39: lists nested deeper than 32 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Goes through CompilePlain, so none of these texts gets a package and the errors about the
    // package's place stay out of the way.
    const std::string error = TextError(c.text);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The reader's limits are the text's: what one takes the other takes, one level more neither does.
TEST(TextForm, NestingUpToTheReadersLimit) {
  // 32 is the last depth accepted and 33 the first refused. Testing both sides catches a limit
  // that has moved by one in either direction.
  for (int lists : {32, 33}) {
    SCOPED_TRACE(lists);
    std::string text = "object A: TA\n  X = ";
    for (int i = 0; i < lists; ++i) text += "(";
    text += "1";
    for (int i = 0; i < lists; ++i) text += ")";
    text += "\nend\n";
    if (lists == 32) {
      const std::vector<uint8_t> binary = CompilePlain(text);
      EXPECT_EQ(CompilePlain(Decompile(binary)), binary);
    } else {
      EXPECT_NE(TextError(text).find("lists nested deeper"), std::string::npos);
    }
  }
  for (int levels : {32, 33}) {
    SCOPED_TRACE(levels);
    std::string text;
    for (int i = 0; i < levels; ++i) text += "object C" + std::to_string(i) + ": TC\n";
    for (int i = 0; i < levels; ++i) text += "end\n";
    if (levels == 32) {
      const std::vector<uint8_t> binary = CompilePlain(text);
      EXPECT_EQ(CompilePlain(Decompile(binary)), binary);
    } else {
      EXPECT_NE(TextError(text).find("line 33, column 1: components nested deeper than 32 levels"),
                std::string::npos)
          << TextError(text);
    }
  }
}

TEST(TextForm, DecompileRefusesWhatWouldNotCompileBackTheSame) {
  TLayoutValue one;
  one.Kind = TValueKind::Int8;
  one.Int = 1;
  TLayoutValue badSet = Value(TValueKind::Set);
  badSet.Elements = {"ok", "not ok"};
  // Puts a single property into an otherwise valid component A, so the error can only come from
  // that property's name or value.
  auto with = [](const std::string& name, const TLayoutValue& v) {
    return TStreamBuilder().Begin("TA", "A").Property(name, v).End().Done();
  };
  // Some values are well formed and still refused. An identifier True would come back as a
  // Boolean, and NIL shows that such words match in any case. A long-kind string of 4 bytes would
  // be compiled to the short kind, so the round trip would change the stream.
  struct Case {
    const char* what;
    std::vector<uint8_t> binary;
    const char* message;
  } cases[] = {
      {"class name", TStreamBuilder().Begin("T A", "A").End().Done(),
       "cannot print A in the text form: its class name is no identifier"},
      {"component name", TStreamBuilder().Begin("TA", "1A").End().Done(),
       "cannot print 1A in the text form: its name is no identifier"},
      {"property name", with("a b", one),
       "cannot print A.a b in the text form: its name is no property name"},
      {"property named end", with("End", one),
       "cannot print A.End in the text form: its name is no property name"},
      {"identifier", with("X", Value(TValueKind::Ident, "a-b")),
       "cannot print A.X in the text form: the identifier value is no identifier"},
      {"identifier True", with("X", Value(TValueKind::Ident, "True")),
       "the identifier True reads back as another kind"},
      {"identifier nil", with("X", Value(TValueKind::Ident, "NIL")),
       "the identifier NIL reads back as another kind"},
      {"short long string", with("X", Value(TValueKind::LString, "kurz")),
       "a long string of 4 bytes reads back as a short one"},
      {"set element", with("X", badSet), "a set element is no identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = ErrorOf([&] { Decompile(c.binary); });
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(TextForm, OnlyAConsistentRecordPrintsAsThePackagesPlace) {
  // TheData starts with a 4-byte little-endian count, so 02000000ABCD means two bytes, AB and CD.
  // The record is consistent when DataSize, the count and the number of bytes after it agree and
  // are not negative. FFFFFFFF beside DataSize = -1 agrees in value but is still printed as plain
  // data.
  struct Case {
    const char* what;
    const char* properties;
    bool package;
  } cases[] = {
      {"consistent", "DataSize = 2\n  TheData = {02000000ABCD}", true},
      {"empty package", "DataSize = 0\n  TheData = {00000000}", true},
      {"DataSize differs", "DataSize = 3\n  TheData = {02000000ABCD}", false},
      {"count differs from the length", "DataSize = 3\n  TheData = {03000000ABCD}", false},
      {"negative count", "DataSize = -1\n  TheData = {FFFFFFFF}", false},
      {"no DataSize", "TheData = {02000000ABCD}", false},
      {"no count", "DataSize = 0\n  TheData = {0000}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> binary =
        CompilePlain(std::string("object P: TBinaryData\n  ") + c.properties + "\nend\n");
    std::vector<layouttext::TPackageView> packages;
    const std::string printed = Decompile(binary, &packages);
    EXPECT_EQ(packages.size(), c.package ? 1u : 0u);
    // A consistent record prints as DataSize = 0 with empty braces, even if the stream says 2. An
    // inconsistent one must show its real values, or they would be lost without notice. Comparing
    // with c.package checks both directions.
    EXPECT_EQ(printed.find("DataSize = 0\n  TheData = {\n  }\n") != std::string::npos, c.package) << printed;
    // Printed whole, every one of them compiles back alone.
    EXPECT_EQ(CompilePlain(Decompile(binary, nullptr, true)), binary);
  }
}

TEST(TextForm, ThePackagesPlaceIsMarkedOnce) {
  // The place is an empty TheData next to DataSize = 0 in the same component. With a package there
  // must be exactly one such place, and without a package there must be none. withPackage selects
  // which of the two calls the text goes through.
  struct Case {
    const char* text;
    bool withPackage;
    const char* message;
  } cases[] = {
      {"object A: TA\nend", true, "the text marks no place for the package"},
      {"object A: TA\n  TheData = {}\nend", true,
       "line 2: TheData = {} marks the package's place only beside DataSize = 0"},
      {"object A: TA\n  DataSize = 1\n  TheData = {}\nend", true, "line 3: TheData = {} marks"},
      {"object A: TA\n  DataSize = 0\n  TheData = {}\n  object B: TB\n    DataSize = 0\n    TheData = {}\n  "
       "end\nend",
       true, "line 6: a second place for the package"},
      {"object A: TA\n  DataSize = 0\n  TheData = {}\nend", false,
       "line 3: the text marks the package's place, but no package was given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error = ErrorOf([&] {
      if (c.withPackage)
        Compile(c.text, "x");
      else
        CompilePlain(c.text);
    });
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Reports a size without holding the bytes; a read means that compile went past the size check.
class THugeStream : public TStream {
 public:
  explicit THugeStream(int64_t size) : size_(size) {}
  // Throws a plain Exception, which the handler in the test below does not catch because it takes
  // ECompileError. A read therefore ends the test as a failure.
  int64_t Read(void*, int64_t) override { throw Exception("read"); }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Follows the position without touching data, so code that measures the stream by seeking to its
  // end gets the same size as from GetSize.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::Beginning)
      pos_ = offset;
    else if (origin == TSeekOrigin::End)
      pos_ = size_ + offset;
    else
      pos_ += offset;
    return pos_;
  }
  int64_t GetSize() override { return size_; }

 private:
  int64_t size_;
  int64_t pos_ = 0;
};

TEST(TextForm, APackageOf2GiBOrMoreIsRefused) {
  // The real text is used because it marks a place for the package; without one, compile would
  // have another reason to refuse.
  const std::string text = ReadFile(SEP_LAYOUT_TEXT);
  // 2^32 + 5 would keep the low 32 bits as DataSize 5.
  for (int64_t size : {int64_t{1} << 31, (int64_t{1} << 32) + 5}) {
    SCOPED_TRACE(size);
    THugeStream huge(size);
    layouttool::TCompileOptions options;
    options.Package = &huge;
    TMemoryStream out;
    try {
      layouttool::Compile(text, options, out);
      ADD_FAILURE() << "compiled";
    } catch (const layouttool::ECompileError& e) {
      // The first size, 2^31 = 2147483648, is one more than the largest signed 32-bit number, so
      // it tests the boundary itself. The message must give the full 64-bit size, not a shortened
      // one.
      EXPECT_EQ(e.Message(),
                "the package has " + std::to_string(size) + " bytes; the layout holds at most 2147483647");
    }
    // Nothing may have been written when the size is refused, so the caller is not left with half
    // a layout.
    EXPECT_EQ(out.GetSize(), 0);
  }
}

TEST(Cp1252, Table) {
  // The range 0x80 to 0x9F is where Windows-1252 departs from Latin-1: the euro sign U+20AC sits
  // at 0x80 and U+0178 at 0x9F. From 0xA0 on the numbers agree, as with 0xFC.
  EXPECT_EQ(cp1252::FromUnicode(0x20AC), 0x80);
  EXPECT_EQ(cp1252::FromUnicode(0x0178), 0x9F);
  EXPECT_EQ(cp1252::FromUnicode(0xFC), 0xFC);
  EXPECT_EQ(cp1252::FromUnicode(0x81), -1);  // the C1 control that 1252 puts no character at
  EXPECT_EQ(cp1252::FromUnicode(0x100), -1);
  // Checks both directions for all 256 bytes. The five bytes without a character give a negative
  // code point, and each other byte must return to itself through Unicode.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const long cp = cp1252::ToUnicode(static_cast<unsigned char>(b));
    const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    EXPECT_EQ(cp < 0, undefined);
    if (!undefined) {
      EXPECT_EQ(cp1252::FromUnicode(cp), b);
    }
  }
  // Overlong and surrogate forms are no characters.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3"}) {
    size_t pos = 0;
    // The first two sequences spell '/' (0x2F) in two and three bytes instead of one. The third is
    // the surrogate U+D800, the fourth is U+110000, just above the last code point, and the fifth
    // is a lead byte with nothing after it.
    EXPECT_EQ(cp1252::DecodeUtf8(bad, pos), -1) << bad;
    // A refused sequence leaves pos where it was, so it still marks the offending byte.
    EXPECT_EQ(pos, 0u);
  }
}

// The digest is the library's; what is ours is the hex form, and that empty input is allowed.
TEST(Sha256, KnownDigestsInHex) {
  EXPECT_EQ(TSha256::Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(TSha256::Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// --- the resource walker, on a small image built here ---

class TinyPe {
 public:
  // One section at RVA 0x1000, file offset 0x200, holding the resource tree and its data.
  explicit TinyPe(const std::string& name, const std::string& data, uint16_t type = 10) {
    // The headers fill exactly 0x200 bytes. The section is appended at the end of the constructor,
    // and this size is what makes its file offset 0x200.
    image.assign(0x200, 0);
    image[0] = 'M';
    image[1] = 'Z';
    // Offset 0x3C holds the position of the PE signature, here 0x40. The file header follows at
    // 0x44 and the optional header 20 bytes later at 0x58.
    Put32(0x3C, 0x40);
    Put32(0x40, 0x00004550);
    Put16(0x44, 0x14C);
    Put16(0x46, 1);      // one section
    Put16(0x54, 0xE0);   // optional header size (PE32)
    Put16(0x58, 0x10B);  // PE32
    // The number of data directories. The resource directory is the third, so a reader that
    // respects this count needs at least 3 here.
    Put32(0x58 + 92, 16);
    // The section table begins right after the optional header, at 0x58 + 0xE0 = 0x138.
    const size_t section = 0x58 + 0xE0;

    // The first 0x100 bytes of the section hold the directories and the name, and the data follows
    // at 0x100. The lambdas below write at offsets within the section, while Put16 and Put32 write
    // at offsets within the file.
    std::vector<uint8_t> rsrc(0x100, 0);
    auto put16 = [&](size_t at, uint32_t v) {
      rsrc[at] = static_cast<uint8_t>(v);
      rsrc[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
      put16(at, v & 0xFFFF);
      put16(at + 2, v >> 16);
    };
    // Root: one id entry (the type) -> directory at 0x18.
    put16(14, 1);
    put32(16, type);
    // The high bit says that the entry leads to another directory, and the rest is an offset from
    // the start of the tree, not an RVA.
    put32(20, 0x80000000u | 0x18);
    // Type directory: one named entry -> directory at 0x30; the name at 0x60.
    put16(0x18 + 12, 1);
    // In the name field the high bit has another meaning: the entry is known by a string at that
    // offset and not by a number.
    put32(0x18 + 16, 0x80000000u | 0x60);
    put32(0x18 + 20, 0x80000000u | 0x30);
    // Name directory: one language -> data entry at 0x48.
    put16(0x30 + 14, 1);
    put32(0x30 + 16, 0x407);
    // Without the high bit the offset leads to a data entry, which ends the descent. Unlike the
    // offsets in the tree, the position stored in that entry is an RVA.
    put32(0x30 + 20, 0x48);
    put32(0x48, 0x1000 + 0x100);  // data RVA
    put32(0x4C, static_cast<uint32_t>(data.size()));
    // A resource name is a 16-bit character count followed by 16-bit characters, with no
    // terminator. Up to 79 characters fit between 0x62 and the end of the 0x100 bytes; a longer
    // name would be written outside the vector.
    put16(0x60, static_cast<uint32_t>(name.size()));
    for (size_t i = 0; i < name.size(); ++i) put16(0x62 + 2 * i, static_cast<unsigned char>(name[i]));
    rsrc.insert(rsrc.end(), data.begin(), data.end());
    // Rounds up to the file alignment of 0x200. With 40 bytes of data, 0x128 becomes 0x200.
    rsrc.resize((rsrc.size() + 0x1FF) / 0x200 * 0x200, 0);

    // The data directories start 96 bytes into a PE32 optional header and take 8 bytes each, so
    // the third one, for resources, lies at 96 + 16.
    Put32(0x58 + 96 + 16, 0x1000);  // resource directory RVA
    Put32(0x58 + 96 + 20, 0x100);
    // Size in memory, RVA, size in the file and file offset. They let a reader turn an RVA into a
    // position: the data at 0x1100 is found at 0x1100 - 0x1000 + 0x200 = 0x300.
    Put32(section + 8, static_cast<uint32_t>(rsrc.size()));
    Put32(section + 12, 0x1000);
    Put32(section + 16, static_cast<uint32_t>(rsrc.size()));
    Put32(section + 20, 0x200);
    image.insert(image.end(), rsrc.begin(), rsrc.end());
  }
  void Put16(size_t at, uint32_t v) {
    image[at] = static_cast<uint8_t>(v);
    image[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }
  // Public so that a test can hand it to the walker directly and, through Put16 and Put32, damage
  // single fields.
  std::vector<uint8_t> image;
};

TEST(PeResources, FindsTheNamedRcData) {
  const TinyPe pe("TfrmSelfExtractingPatchMain", "TPF0 and more");
  pe::TResourceData res;
  std::string error;
  ASSERT_TRUE(pe::FindResource(pe.image.data(), pe.image.size(), 10, texts::kLayoutResourceName, res, error))
      << error;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(res.Data), res.Size), "TPF0 and more");
  // The type is there but not the name, and in the last lookup the name is there but not under
  // type 3. Both levels have to match.
  EXPECT_FALSE(pe::FindResource(pe.image.data(), pe.image.size(), 10, "OTHER", res, error));
  EXPECT_EQ(error, "no resource OTHER of type 10");
  EXPECT_FALSE(pe::FindResource(pe.image.data(), pe.image.size(), 3, texts::kLayoutResourceName, res, error));
}

TEST(PeResources, DamagedImagesFailWithoutReadingOutside) {
  const TinyPe pe("LAYOUT", std::string(40, 'x'));
  // Every cut of the image, each copied so that a read past its end is a read past the block.
  for (size_t n = 0; n < pe.image.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> cut(pe.image.begin(), pe.image.begin() + n);
    cut.shrink_to_fit();
    pe::TResourceData res;
    std::string error;
    if (pe::FindResource(cut.data(), cut.size(), 10, "LAYOUT", res, error)) {
      // The walker hands out a pointer into the image it was given, so the end of the result must
      // not lie beyond the end of the cut copy.
      EXPECT_LE(res.Data + res.Size, cut.data() + cut.size());
      EXPECT_GE(n, 0x300u + 40);  // only once the data itself is in the image
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  // Fields that point outside: the data size, the entry count, the name length.
  struct Case {
    const char* what;
    // Offsets in the file. Those written as 0x200 + x point into the resource tree at x, so 0x200
    // + 0x4C is the size in the data entry.
    size_t at;
    uint32_t value;
  } cases[] = {
      {"data size past the file", 0x200 + 0x4C, 0x7FFFFFFF},
      {"data RVA outside every section", 0x200 + 0x48, 0x9000},
      {"entry count past the directory", 0x200 + 14, 0xFFFF},
      {"subdirectory offset past the tree", 0x200 + 20, 0x80000000u | 0xFFFFF0},
      {"section count past the file", 0x46, 0xFFFF},
      {"resource RVA outside every section", 0x58 + 96 + 16, 0x50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new image for each case, so the damage from one does not carry over into the next.
    TinyPe damaged("LAYOUT", std::string(40, 'x'));
    // These two fields are 16 bits wide. Put32 would also clear the two bytes behind them; after
    // the entry count that is the low half of the type id, and the lookup would then fail because
    // type 10 is gone and not because of the count.
    if (c.at == 0x46 || c.at == 0x200 + 14)
      damaged.Put16(c.at, c.value);
    else
      damaged.Put32(c.at, c.value);
    pe::TResourceData res;
    std::string error;
    EXPECT_FALSE(pe::FindResource(damaged.image.data(), damaged.image.size(), 10, "LAYOUT", res, error));
    EXPECT_FALSE(error.empty());
  }
}

// --- the package check of the build ---

TEST(VerifyPackage, Cases) {
  const std::string pkg = "\x01\x02\x03";
  // The record sits in the child P and not in the root, so the check has to search the component
  // tree. The problem texts name P as the owner.
  auto layout = [](const std::string& properties) {
    return CompilePlain("object W: TW\n  object P: TBinaryData\n    " + properties + "\n  end\nend\n");
  };
  struct Case {
    const char* what;
    // The damaged layout has the signature and then a length byte that announces one more
    // character, which is not there. The reader's own message has to reach the caller behind the
    // words "the layout cannot be read".
    std::vector<uint8_t> layout;
    const char* problem;  // "" for a match
  } cases[] = {
      {"match", layout("DataSize = 3\n    TheData = {03 00 00 00 01 02 03}"), ""},
      {"one byte differs", layout("DataSize = 3\n    TheData = {03 00 00 00 01 02 04}"),
       "the embedded package (3 bytes, SHA-256 "},
      {"other size", layout("DataSize = 2\n    TheData = {02 00 00 00 01 02}"),
       "the embedded package (2 bytes"},
      {"DataSize differs from the count", layout("DataSize = 4\n    TheData = {03 00 00 00 01 02 03}"),
       "P.DataSize 4 differs from TheData's count 3"},
      {"count differs from the content", layout("DataSize = 3\n    TheData = {03 00 00 00 01 02 03 04}"),
       "P.TheData announces 3 bytes but holds 4"},
      {"no DataSize", layout("TheData = {03 00 00 00 01 02 03}"), "P has no integer DataSize"},
      {"no count", layout("DataSize = 3\n    TheData = {03 00}"),
       "P.TheData holds 2 bytes, too few for its count"},
      {"TheData is no binary", layout("DataSize = 3\n    TheData = 3"), "P.TheData is not a binary value"},
      {"no TheData", layout("DataSize = 3"), "no component of the layout carries TheData"},
      {"damaged layout", std::vector<uint8_t>{'T', 'P', 'F', '0', 1},
       "the layout cannot be read: Stream-Lesefehler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string problem = layouttool::VerifyPackage(
        c.layout.data(), c.layout.size(), reinterpret_cast<const uint8_t*>(pkg.data()), pkg.size());
    // An empty string is found at position 0 of any text, so the prefix check below would accept
    // every problem for the matching case. That case needs a real comparison.
    if (*c.problem == '\0')
      EXPECT_EQ(problem, "");
    else
      EXPECT_EQ(problem.find(c.problem), 0u) << problem;
  }
}

}  // namespace
