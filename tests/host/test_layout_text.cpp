// The layout's text form, the real layout of the window, the resource walker and the package check.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Classes.h"
#include "Cp1252.h"
#include "LayoutTool.h"
#include "PeResources.h"
#include "ProgramTexts.h"
#include "Sha256.h"
#include "SysUtils.h"
#include "TextForm.h"

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Compile(const std::string& text, const std::string& package) {
  TReadOnlyMemoryStream source(package.data(), static_cast<int64_t>(package.size()));
  TMemoryStream out;
  layouttool::Compile(text, source, out);
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.GetSize());
}

// The text form without a package: placeholders are refused, so the tests compile plain texts this way.
std::vector<uint8_t> CompilePlain(const std::string& text) {
  const layouttext::TParsedLayout parsed = layouttext::ParseText(text);
  TMemoryStream out;
  layouttext::WriteBinary(parsed.Root, nullptr, out);
  return std::vector<uint8_t>(out.Memory(), out.Memory() + out.GetSize());
}

std::string Decompile(const std::vector<uint8_t>& binary,
                      std::vector<layouttext::TPackageView>* packages = nullptr) {
  return layouttext::DecompileLayout(binary.data(), binary.size(), packages);
}

std::string TextError(const std::string& text) {
  try {
    CompilePlain(text);
  } catch (const layouttext::ETextError& e) {
    return e.Message();
  }
  return "(no error)";
}

const std::string kHead =
    "# Stored layout, text form of sep-layout. <package size> and <package record> stand for the package.\n";

// --- the real layout ---

class RealLayout : public ::testing::Test {
 protected:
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
  size_t pos_ = 0;
};

std::string* RealLayout::text_;
std::string* RealLayout::package_;
std::vector<uint8_t>* RealLayout::binary_;

TEST_F(RealLayout, TextToBinaryToTextIsTheIdentity) {
  std::vector<layouttext::TPackageView> packages;
  EXPECT_EQ(Decompile(*binary_, &packages), *text_);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].Component, "bnrydtPatch");
  EXPECT_EQ(packages[0].Size, 552052u);
}

TEST_F(RealLayout, SamplePackageIsTheCommittedOne) {
  EXPECT_EQ(package_->size(), 552052u);
  EXPECT_EQ(TSha256::Hex(package_->data(), package_->size()),
            "66e23b7abbb4df86aae630a4ebbb0836cefcb205755b95b04437d277b0cbd8df");
}

TEST_F(RealLayout, BinaryHoldsTheWindowsStoredProperties) {
  ExpectBytes("TPF0");
  ExpectBareString("TfrmSelfExtractingPatchMain");
  ExpectBareString("frmSelfExtractingPatchMain");
  ExpectString("Caption", "Update f\xFCr Quandelbrook 3.0.0.3");
  ExpectInt16("Left", 324);
  ExpectInt16("Top", 290);
  ExpectInt16("Width", 440);
  ExpectInt16("Height", 218);
  ExpectInt16("Constraints.MinWidth", 440);
  ExpectInt16("Constraints.MaxWidth", 440);
  ExpectInt16("Constraints.MinHeight", 218);
  ExpectInt16("Constraints.MaxHeight", 218);
  ExpectIdent("Color", "clBtnFace");
  ExpectString("Font.Name", "MS Sans Serif");
  ExpectInt8("Font.Height", -11);
  ExpectIdent("Font.Charset", "DEFAULT_CHARSET");
  ExpectIdent("Font.Color", "clWindowText");
  ExpectSet("Font.Style", {});
  ExpectIdent("Position", "poScreenCenter");
  ExpectBool("OldCreateOrder", false);
  ExpectIdent("OnCreate", "FormCreate");
  ExpectIdent("OnShow", "FormShow");
  ExpectBareString("DesignSize");
  ExpectBytes(
      {'\x01', '\x03', static_cast<char>(432 & 0xFF), 432 >> 8, '\x03', static_cast<char>(189), '\0', '\0'});
  ExpectInt8("PixelsPerInch", 96);
  ExpectInt8("TextHeight", 13);
  ExpectEndOfList();

  ExpectBareString("TLabel");
  ExpectBareString("Label1");
  ExpectInt8("Left", 8);
  ExpectInt8("Top", 20);
  ExpectInt8("Width", 127);
  ExpectInt8("Height", 13);
  ExpectSet("Anchors", {"akLeft", "akTop"});
  ExpectString("Caption", "Quandelbrook 3 - Verzeichnis");
  ExpectEndOfList();
  ExpectEndOfList();

  ExpectBareString("TLabel");
  ExpectBareString("lblUpdateInfo");
  ExpectInt8("Left", 16);
  ExpectInt8("Top", 82);
  ExpectInt16("Width", 405);
  ExpectInt8("Height", 95);
  ExpectSet("Anchors", {"akLeft", "akTop", "akRight", "akBottom"});
  ExpectBool("AutoSize", false);
  ExpectBool("WordWrap", true);
  ExpectEndOfList();
  ExpectEndOfList();

  ExpectBareString("TEdit");
  ExpectBareString("edtDirectory");
  ExpectInt16("Left", 144);
  ExpectInt8("Top", 16);
  ExpectInt16("Width", 272);
  ExpectInt8("Height", 21);
  ExpectSet("Anchors", {"akLeft", "akTop", "akRight"});
  ExpectIdent("Color", "clBtnFace");
  ExpectBool("ReadOnly", true);
  ExpectInt8("TabOrder", 1);
  ExpectString("Text", "edtDirectory");
  ExpectEndOfList();
  ExpectEndOfList();

  ExpectBareString("TButton");
  ExpectBareString("btnRunUpdateOrClose");
  ExpectInt16("Left", 182);
  ExpectInt8("Top", 54);
  ExpectInt16("Width", 131);
  ExpectInt8("Height", 25);
  ExpectSet("Anchors", {"akLeft", "akTop"});
  ExpectString("Caption", "Update ausf\xFChren");
  ExpectInt8("TabOrder", 0);
  ExpectIdent("OnClick", "btnRunUpdateOrCloseClick");
  ExpectEndOfList();
  ExpectEndOfList();

  ExpectBareString("TBinaryData");
  ExpectBareString("bnrydtPatch");
  ExpectBareString("DataSize");
  ExpectLiteral("\x04\x74\x6C\x08\x00");  // 552052
  ExpectInt8("Left", 88);
  ExpectInt8("Top", 48);
  ExpectBareString("TheData");
  ExpectLiteral("\x0A\x78\x6C\x08\x00");  // 552056 content bytes
  ExpectLiteral("\x74\x6C\x08\x00");      // the count, 552052
  ASSERT_LE(pos_ + package_->size(), binary_->size());
  EXPECT_EQ(std::memcmp(binary_->data() + pos_, package_->data(), package_->size()), 0);
  pos_ += package_->size();
  ExpectEndOfList();
  ExpectEndOfList();

  ExpectEndOfList();  // the window's children
  EXPECT_EQ(pos_, binary_->size());
  EXPECT_EQ(binary_->size(), 553125u);
}

TEST_F(RealLayout, ANewPackageChangesOnlyItsRecord) {
  const std::string other = "abc";
  const std::vector<uint8_t> small = Compile(*text_, other);
  // Three bytes of package instead of 552052, and DataSize 3 in the 1-byte kind instead of the 4-byte one.
  EXPECT_EQ(small.size(), binary_->size() - 552052 + 3 - 3);
  std::vector<layouttext::TPackageView> packages;
  EXPECT_EQ(Decompile(small, &packages), *text_);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packages[0].Data), packages[0].Size), other);
  EXPECT_EQ(layouttool::VerifyPackage(small.data(), small.size(),
                                      reinterpret_cast<const uint8_t*>(other.data()), other.size()),
            "");
}

// --- the text form ---

TEST(TextForm, EveryValueKindRoundTrips) {
  // Printing is canonical, so a printed text parses back to the same bytes and prints the same.
  const std::string text = kHead +
                           "Root: TRoot {\n"
                           "  Big = 552052\n"
                           "  Small = -11\n"
                           "  Mid = -300\n"
                           "  Min = -2147483648\n"
                           "  S = \"Gr\xC3\xBC\xC3\x9F"
                           "e \\\"x\\\" \\\\ \\r\\n\\t \xE2\x82\xAC \\x81 \\x7F\"\n"
                           "  Short = long \"kurz\"\n"
                           "  Id = clBtnFace\n"
                           "  Kw = ident \"True\"\n"
                           "  Odd = ident \"a b\"\n"
                           "  F = False\n"
                           "  T = True\n"
                           "  Empty = []\n"
                           "  Set = [akLeft, \"two words\"]\n"
                           "  L = (1, (2, \"x\"), (), [a], {FF})\n"
                           "  Bin = {00 01 0A FF}\n"
                           "  NoBytes = {}\n"
                           "  Long = {\n"
                           "    00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
                           "    10\n"
                           "  }\n"
                           "  \"Dotted.Name\" = 1\n"
                           "  Child: TChild {\n"
                           "    Grand: TGrand {\n"
                           "    }\n"
                           "  }\n"
                           "  \"odd name\": \"T odd\" {\n"
                           "  }\n"
                           "}\n";
  const std::vector<uint8_t> binary = CompilePlain(text);
  const std::string printed = Decompile(binary);
  // The only difference allowed: a plain name printed without quotes.
  std::string expected = text;
  expected.replace(expected.find("\"Dotted.Name\""), 13, "Dotted.Name");
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(CompilePlain(printed), binary);

  // A few values at byte level: 1252 in the binary, the smallest integer kinds, a long string kept long.
  const std::string b(binary.begin(), binary.end());
  EXPECT_NE(b.find(std::string("\x01S\x06\x15Gr\xFC\xDF"
                               "e \"x\" \\ \r\n\t \x80 \x81 \x7F",
                               25)),
            std::string::npos);
  EXPECT_NE(b.find(std::string("\x05Small\x02\xF5", 8)), std::string::npos);
  EXPECT_NE(b.find(std::string("\x03Mid\x03\xD4\xFE", 7)), std::string::npos);
  EXPECT_NE(b.find(std::string("\x05Short\x0C\x04\0\0\0kurz", 15)), std::string::npos);
}

TEST(TextForm, Mistakes) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "line 1, column 1: the text holds no component"},
      {"A: T {\n  X = 1\n", "line 3, column 1: the component A has no closing brace"},
      {"A: T {\n  X 1\n}",
       "line 2, column 5: expected '=' after a property name or ':' after a component name"},
      {"A: T {\n  C: T {\n  }\n  X = 1\n}", "line 4, column 5: a property after the first child component"},
      {"A: T {\n  X = \"\xC4\x80\"\n}", "line 2, column 8: character U+0100 has no Windows-1252 form"},
      {"A: T {\n  X = \"\xFF\"\n}", "line 2, column 8: malformed UTF-8"},
      {"A: T {\n  X = \"a\nb\"\n}", "line 2, column 9: a control character in a string"},
      {"A: T {\n  X = \"\\q\"\n}", "line 2, column 9: unknown escape"},
      {"A: T {\n  X = 2147483648\n}", "line 2, column 7: an integer beyond 32 bits"},
      {"A: T {\n  X = -2147483649\n}", "an integer beyond 32 bits"},
      {"A: T {\n  X = 12ab\n}", "a letter right after a number"},
      {"A: T {\n  X = {0A B}\n}", "half a byte in a binary value"},
      {"A: T {\n  X = {0G}\n}", "expected hex digits in a binary value"},
      {"A: T {\n  X = [a b]\n}", "expected ',' or ']' in a set"},
      {"A: T {\n  X = (1 2)\n}", "expected ',' or ')' in a list"},
      {"A: T {\n  X = <package>\n}", "unknown placeholder"},
      {"A: T {\n  X = <binary 5 bytes, SHA-256 00>\n}", "a summary of a binary value stands here"},
      {"A: T {\n  X = (<package size>)\n}", "a placeholder stands only as a whole property value"},
      {"A: T {\n  X = <package size>\n}", "line 2: a placeholder, but no package to put there"},
      {"A: T {\n}\nB: T {\n}", "line 3, column 1: text after the root component's closing brace"},
      {"A: T {\n  \"\" = 1\n}", "an empty property or component name"},
      {"A: T {\n  X = " + std::string(40, '(') + std::string(40, ')') + "\n}", "lists nested too deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NE(TextError(c.text).find(c.message), std::string::npos) << TextError(c.text);
  }
}

TEST(TextForm, PrintsWhat1252CannotShowAsEscapesAndSummarizesBigBinaries) {
  const std::string undefined = "A: T {\n  X = \"\\x81\\x8D\\x8F\\x90\\x9D\\x01\"\n}\n";
  EXPECT_EQ(Decompile(CompilePlain(undefined)), kHead + undefined);

  const std::string big = "A: T {\n  X = {" + std::string(2 * 20, 'A') + "}\n}\n";
  const std::vector<uint8_t> binary = CompilePlain(big);
  const std::string summary = layouttext::DecompileLayout(binary.data(), binary.size(), nullptr, 16);
  EXPECT_NE(
      summary.find("X = <binary 20 bytes, SHA-256 " + TSha256::Hex(std::string(20, '\xAA').data(), 20) + ">"),
      std::string::npos)
      << summary;
}

TEST(TextForm, OnlyAConsistentRecordPrintsAsThePackage) {
  struct Case {
    const char* what;
    const char* properties;
    bool package;
  } cases[] = {
      {"consistent", "DataSize = 2\n  TheData = {02 00 00 00 AB CD}", true},
      {"empty package", "DataSize = 0\n  TheData = {00 00 00 00}", true},
      {"DataSize differs", "DataSize = 3\n  TheData = {02 00 00 00 AB CD}", false},
      {"count differs from the length", "DataSize = 3\n  TheData = {03 00 00 00 AB CD}", false},
      {"negative count", "DataSize = -1\n  TheData = {FF FF FF FF}", false},
      {"no DataSize", "TheData = {02 00 00 00 AB CD}", false},
      {"no count", "DataSize = 0\n  TheData = {00 00}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = std::string("P: TBinaryData {\n  ") + c.properties + "\n}\n";
    std::vector<layouttext::TPackageView> packages;
    const std::string printed = Decompile(CompilePlain(text), &packages);
    EXPECT_EQ(packages.size(), c.package ? 1u : 0u);
    EXPECT_EQ(printed.find("= <package record>") != std::string::npos, c.package) << printed;
    if (!c.package) {
      EXPECT_EQ(printed, kHead + text);
    }
  }
}

TEST(TextForm, CompileNeedsBothPlaceholdersOnceInOneComponent) {
  const char* texts[] = {
      "A: T {\n}",
      "A: T {\n  DataSize = <package size>\n}",
      "A: T {\n  DataSize = <package size>\n  TheData = <package record>\n  X = <package record>\n}",
      "A: T {\n  DataSize = <package size>\n  B: T {\n    TheData = <package record>\n  }\n}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    try {
      Compile(text, "x");
      ADD_FAILURE() << "compiled";
    } catch (const layouttext::ETextError& e) {
      EXPECT_NE(std::string(e.Message()).find("<package size> and <package record> once each"),
                std::string::npos);
    }
  }
}

TEST(Cp1252, Table) {
  EXPECT_EQ(cp1252::FromUnicode(0x20AC), 0x80);
  EXPECT_EQ(cp1252::FromUnicode(0x0178), 0x9F);
  EXPECT_EQ(cp1252::FromUnicode(0xFC), 0xFC);
  EXPECT_EQ(cp1252::FromUnicode(0x81), -1);  // the C1 control that 1252 puts no character at
  EXPECT_EQ(cp1252::FromUnicode(0x100), -1);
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
    EXPECT_EQ(cp1252::DecodeUtf8(bad, pos), -1) << bad;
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
    image.assign(0x200, 0);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(0x3C, 0x40);
    Put32(0x40, 0x00004550);
    Put16(0x44, 0x14C);
    Put16(0x46, 1);      // one section
    Put16(0x54, 0xE0);   // optional header size (PE32)
    Put16(0x58, 0x10B);  // PE32
    Put32(0x58 + 92, 16);
    const size_t section = 0x58 + 0xE0;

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
    put32(20, 0x80000000u | 0x18);
    // Type directory: one named entry -> directory at 0x30; the name at 0x60.
    put16(0x18 + 12, 1);
    put32(0x18 + 16, 0x80000000u | 0x60);
    put32(0x18 + 20, 0x80000000u | 0x30);
    // Name directory: one language -> data entry at 0x48.
    put16(0x30 + 14, 1);
    put32(0x30 + 16, 0x407);
    put32(0x30 + 20, 0x48);
    put32(0x48, 0x1000 + 0x100);  // data RVA
    put32(0x4C, static_cast<uint32_t>(data.size()));
    put16(0x60, static_cast<uint32_t>(name.size()));
    for (size_t i = 0; i < name.size(); ++i) put16(0x62 + 2 * i, static_cast<unsigned char>(name[i]));
    rsrc.insert(rsrc.end(), data.begin(), data.end());
    rsrc.resize((rsrc.size() + 0x1FF) / 0x200 * 0x200, 0);

    Put32(0x58 + 96 + 16, 0x1000);  // resource directory RVA
    Put32(0x58 + 96 + 20, 0x100);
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
  std::vector<uint8_t> image;
};

TEST(PeResources, FindsTheNamedRcData) {
  const TinyPe pe("TfrmSelfExtractingPatchMain", "TPF0 and more");
  pe::TResourceData res;
  std::string error;
  ASSERT_TRUE(
      pe::FindResource(pe.image.data(), pe.image.size(), 10, texts::kLayoutResourceName, res, error))
      << error;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(res.Data), res.Size), "TPF0 and more");
  EXPECT_FALSE(pe::FindResource(pe.image.data(), pe.image.size(), 10, "OTHER", res, error));
  EXPECT_EQ(error, "no resource OTHER of type 10");
  EXPECT_FALSE(
      pe::FindResource(pe.image.data(), pe.image.size(), 3, texts::kLayoutResourceName, res, error));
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
      EXPECT_LE(res.Data + res.Size, cut.data() + cut.size());
      EXPECT_GE(n, 0x300u + 40);  // only once the data itself is in the image
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  // Fields that point outside: the data size, the entry count, the name length.
  struct Case {
    const char* what;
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
    TinyPe damaged("LAYOUT", std::string(40, 'x'));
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
  auto layout = [](const std::string& properties) {
    return CompilePlain("W: TW {\n  P: TBinaryData {\n    " + properties + "\n  }\n}\n");
  };
  struct Case {
    const char* what;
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
    if (*c.problem == '\0')
      EXPECT_EQ(problem, "");
    else
      EXPECT_EQ(problem.find(c.problem), 0u) << problem;
  }
}

}  // namespace
