// The decoders of stored values: what each accepts, and that every other kind or name is refused with
// the layer's one text for an invalid value.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LayoutValues.h"
#include "LibTexts.h"
#include "SysUtils.h"

namespace {

// Sets only the kind, the number and the text. Elements stays at its default, so a List or Set
// made here carries no element names.
TLayoutValue Of(TValueKind kind, int32_t i = 0, std::string s = "") {
  TLayoutValue v;
  v.Kind = kind;
  v.Int = i;
  v.Str = std::move(s);
  return v;
}

// Passes the names on in the given order with repeats kept, which the anchor checks on reordered
// and doubled names depend on.
TLayoutValue SetOf(std::vector<std::string> elements) {
  TLayoutValue v;
  v.Kind = TValueKind::Set;
  v.Elements = std::move(elements);
  return v;
}

// Succeeds only if decode throws EReadError with exactly the shared text. Returning normally
// records a failure, and an exception of another type leaves this function and fails the whole
// test.
void ExpectInvalid(const std::function<void()>& decode) {
  try {
    decode();
    ADD_FAILURE() << "accepted";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), libtexts::kInvalidPropertyValue);
  }
}

TEST(LayoutValues, DecodeTheKindsTheyAccept) {
  // A negative number shows that the sign survives for each of the three widths.
  for (TValueKind k : {TValueKind::Int8, TValueKind::Int16, TValueKind::Int32}) {
    SCOPED_TRACE(static_cast<int>(k));
    EXPECT_EQ(IntValue(Of(k, -11)), -11);
  }
  EXPECT_TRUE(BoolValue(Of(TValueKind::True)));
  EXPECT_FALSE(BoolValue(Of(TValueKind::False)));
  // \xFC is a single byte and must come back unchanged. The escape ends before the h because h is
  // no hex digit.
  EXPECT_EQ(TextValue(Of(TValueKind::String, 0, "Update ausf\xFChren")), "Update ausf\xFChren");
  EXPECT_EQ(TextValue(Of(TValueKind::LString, 0, "lang")), "lang");
  EXPECT_EQ(IdentValue(Of(TValueKind::Ident, 0, "FormShow")), "FormShow");

  EXPECT_EQ(ColorValue(Of(TValueKind::Ident, 0, "clBtnFace")), clBtnFace);
  EXPECT_EQ(ColorValue(Of(TValueKind::Ident, 0, "clWindow")), clWindow);
  EXPECT_EQ(ColorValue(Of(TValueKind::Ident, 0, "clWindowText")), clWindowText);
  for (TColor c : {clBtnFace, clWindow, clWindowText}) EXPECT_TRUE(c & kSystemColorFlag);

  EXPECT_EQ(AnchorsValue(SetOf({})), 0);
  EXPECT_EQ(AnchorsValue(SetOf({"akLeft", "akTop"})), kDefaultAnchors);
  // Listed in reverse, since the order of elements must not affect the mask.
  EXPECT_EQ(AnchorsValue(SetOf({"akBottom", "akRight", "akTop", "akLeft"})),
            akLeft | akTop | akRight | akBottom);
  // A repeated element sets the same bit again; adding the values instead of OR-ing them would
  // give twice akRight.
  EXPECT_EQ(AnchorsValue(SetOf({"akRight", "akRight"})), akRight);
}

TEST(LayoutValues, RefuseEveryOtherKindOrName) {
  const TLayoutValue integer = Of(TValueKind::Int16, 1);
  // The text is a valid colour name, so ColorValue can refuse it only for its kind. The identifier
  // akLeft does the same for AnchorsValue.
  const TLayoutValue text = Of(TValueKind::String, 0, "clBtnFace");
  const TLayoutValue ident = Of(TValueKind::Ident, 0, "akLeft");
  const TLayoutValue boolean = Of(TValueKind::True);
  const TLayoutValue set = SetOf({"akLeft"});
  struct Case {
    const char* what;
    std::function<void()> decode;
  } cases[] = {
      {"text as integer", [&] { IntValue(text); }},
      {"boolean as integer", [&] { IntValue(boolean); }},
      {"integer as boolean", [&] { BoolValue(integer); }},
      {"identifier as boolean", [&] { BoolValue(Of(TValueKind::Ident, 0, "True")); }},
      {"identifier as text", [&] { TextValue(ident); }},
      {"integer as text", [&] { TextValue(integer); }},
      {"text as identifier", [&] { IdentValue(text); }},
      {"colour given as text", [&] { ColorValue(text); }},
      {"colour not in the table", [&] { ColorValue(Of(TValueKind::Ident, 0, "clRed")); }},
      {"colour name in another case", [&] { ColorValue(Of(TValueKind::Ident, 0, "clbtnface")); }},
      {"colour as a number", [&] { ColorValue(Of(TValueKind::Int32, static_cast<int32_t>(clBtnFace))); }},
      {"anchors as an identifier", [&] { AnchorsValue(ident); }},
      {"anchors with an unknown element",
       [&] {
         // The valid name comes first, so a decoder that returned the bits gathered so far would
         // be caught.
         AnchorsValue(SetOf({"akLeft", "akCenter"}));
       }},
      {"anchors as a list", [&] { AnchorsValue(Of(TValueKind::List)); }},
      {"set as integer", [&] { IntValue(set); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectInvalid(c.decode);
  }
}

TEST(LayoutValues, NamedTablesAreExactAndSetsCombineTheirBits) {
  enum : uint32_t { fsBold = 1, fsItalic = 2 };
  // Static storage lets the lambdas below use the table without capturing it.
  static constexpr std::pair<const char*, uint32_t> kStyles[] = {{"fsBold", fsBold}, {"fsItalic", fsItalic}};
  // 2 | 1 gives 3, whatever the order of the names.
  EXPECT_EQ(SetValue(SetOf({"fsItalic", "fsBold"}), kStyles), fsBold | fsItalic);
  EXPECT_EQ(Named(std::string("fsItalic"), kStyles), fsItalic);
  ExpectInvalid([] { Named(std::string(""), kStyles); });
  // The trailing space must not be trimmed away to make a match.
  ExpectInvalid([] { Named(std::string("fsBold "), kStyles); });
}

}  // namespace
