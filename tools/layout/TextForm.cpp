/*
 * Turns a component tree into text and back, and into the binary stream and back. Text runs
 * through TParser into a TParsedLayout, whose tree WriteBinary hands to a TLayoutWriter; a stream
 * runs through ReadLayout into TTreeSink's tree, which TPrinter prints. The two text sides mirror
 * each other: the printer refuses a name or identifier that the parser would read as something
 * else. Binary values in a tree are pointers into TParsedLayout's Storage or into the caller's
 * stream, so that memory must outlive the tree. Either text side reports a mistake by throwing
 * ETextError.
 */
#include "TextForm.h"

#include <cstring>

#include "Cp1252.h"
#include "LayoutWriter.h"
#include "uBinaryData.h"

namespace layouttext {

namespace {

// Bytes of a binary value per printed line, as the ecosystem's own printer has it.
const size_t kHexBytesPerLine = 32;

// Fixed ASCII ranges instead of isalpha: the answer depends on no locale, and a char with a
// negative value is simply no letter.
bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

bool IsPlainName(const std::string& s) {
  // The empty test comes first, because s[0] would otherwise be the terminator and not a character
  // of the name.
  if (s.empty() || !IsIdentStart(s[0])) return false;
  for (char c : s)
    if (!IsIdentChar(c)) return false;
  return true;
}

// Property names and identifier values: identifiers joined by dots ("Constraints.MinWidth").
bool IsDottedName(const std::string& s) {
  // `start` is true wherever an identifier has to begin. "A.B" passes; "A..B" fails at the second
  // dot; "A." and the empty string reach the end with `start` still true and fail there.
  bool start = true;
  for (char c : s) {
    if (start) {
      if (!IsIdentStart(c)) return false;
      start = false;
    } else if (c == '.') {
      start = true;
    } else if (!IsIdentChar(c)) {
      return false;
    }
  }
  return !start;
}

// Pascal's words are case-insensitive.
bool SameWord(const std::string& a, const char* b) {
  // Only `a` is folded to lower case, so `b` must be given in lower case: "END" matches "end", but
  // nothing matches a `b` that holds a capital.
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Words that start or close a component where a property name could stand.
bool IsStructureWord(const std::string& s) {
  // The whole name is compared, so "End" is a structure word and "End.Width" is not. ParseBody
  // reads the dotted name in one piece before it compares, so both sides agree.
  return SameWord(s, "object") || SameWord(s, "end") || SameWord(s, "inherited") || SameWord(s, "inline");
}

// Identifier values that the parser takes as another kind.
bool IsValueWord(const std::string& s) {
  return SameWord(s, "true") || SameWord(s, "false") || SameWord(s, "nil");
}

// Takes both cases, although the printer writes capitals only; -1 marks a character that is no hex
// digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A recursive-descent parser without a token buffer: each method starts at pos_ and leaves it just
// past what it took. It keeps references to the text and the result, so both must outlive it. A
// failure throws from wherever it is found and leaves the result half filled.
class TParser {
 public:
  TParser(const std::string& text, TParsedLayout& out) : s_(text), out_(out) {}

  void ParseAll() {
    for (size_t i = 0; i < s_.size(); ++i)
      if (static_cast<unsigned char>(s_[i]) > 127) {
        while (pos_ < i) Advance();
        Fail("a byte above 127; the text is ASCII, and a string writes such a character as #nnn");
      }
    SkipSpace();
    if (AtEnd()) Fail("the text holds no component");
    const std::string word = Word();
    if (!SameWord(word, "object")) {
      RefuseInherited(word);
      Fail("expected 'object'");
    }
    ParseComponent(out_.Root, 0);
    SkipSpace();
    // One root only: a second "object" after the first one's "end" is refused here.
    if (!AtEnd()) Fail("text after the root component's 'end'");
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }
  // The '\0' at the end matches no character of the syntax, so callers can compare the result
  // without asking AtEnd first.
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }

  [[noreturn]] void Fail(const std::string& what) const {
    // The column counts bytes from 1. A caller that wants the message to point at the start of a
    // word or number moves pos_ back before calling.
    throw ETextError("line " + std::to_string(line_) + ", column " + std::to_string(pos_ - lineStart_ + 1) +
                     ": " + what);
  }

  // The place where lines are counted, so anything that may be a newline has to be passed through
  // here; Word moves pos_ itself because an identifier holds none. Must not be called at the end
  // of the text.
  void Advance() {
    if (s_[pos_] == '\n') {
      ++line_;
      lineStart_ = pos_ + 1;
    }
    ++pos_;
  }

  void SkipSpace() {
    while (!AtEnd() && IsSpace(s_[pos_])) Advance();
  }

  void Expect(char c, const char* what) {
    SkipSpace();
    if (Peek() != c) Fail(std::string("expected ") + what);
    Advance();
  }

  // An identifier, with dots when `dotted`; "" when none starts here.
  std::string Word(bool dotted = false) {
    const size_t start = pos_;
    if (!IsIdentStart(Peek())) return "";
    // A dot is taken only when an identifier starts right after it: "Font.Size" is read whole,
    // while "Font. Size" yields "Font" and leaves the dot for the caller to refuse.
    while (IsIdentChar(Peek()) ||
           (dotted && Peek() == '.' && pos_ + 1 < s_.size() && IsIdentStart(s_[pos_ + 1])))
      ++pos_;
    return s_.substr(start, pos_ - start);
  }

  std::string Name(const char* what, bool dotted = false) {
    SkipSpace();
    std::string name = Word(dotted);
    if (name.empty()) Fail(std::string("expected ") + what);
    if (name.size() > 255) Fail(std::string("a ") + what + " longer than 255 bytes");
    return name;
  }

  void RefuseInherited(const std::string& word) const {
    if (SameWord(word, "inherited") || SameWord(word, "inline"))
      Fail("an " + word + " component; the program's reader takes plain objects only");
  }

  // After "object": "Name: TClass", or "TClass" alone for a component without a name.
  void ParseComponent(TTextComponent& c, int depth) {
    // Word stops right behind "object" and Name has not skipped any space yet, so this is the line
    // of the word "object" even when the name follows on another line.
    c.Line = line_;
    const std::string first = Name("component name or class name");
    SkipSpace();
    if (Peek() == ':') {
      Advance();
      c.Name = first;
      c.ClassName = Name("class name");
    } else {
      c.ClassName = first;
    }
    SkipSpace();
    if (Peek() == '[') Fail("a component index; the program's reader takes none");
    ParseBody(c, depth);
  }

  // Takes everything up to and including this component's own "end"; a child's "end" is taken by
  // the recursive call.
  void ParseBody(TTextComponent& c, int depth) {
    for (;;) {
      SkipSpace();
      if (AtEnd()) Fail("the component " + (c.Name.empty() ? c.ClassName : c.Name) + " has no 'end'");
      // Kept from before the name is read, so that the errors below can point at its start.
      // Restoring pos_ alone is enough, since a name never spans a line break.
      const int line = line_;
      const size_t column = pos_ - lineStart_;
      std::string name = Name("a property, 'object' or 'end'", true);
      if (SameWord(name, "end")) return;
      if (SameWord(name, "object")) {
        // The root has depth 0, so depths 0 to kMaxLayoutDepth - 1 are accepted. Testing before
        // the call also bounds the recursion.
        if (depth + 1 >= kMaxLayoutDepth) {
          pos_ = lineStart_ + column;
          Fail("components nested deeper than " + std::to_string(kMaxLayoutDepth) + " levels");
        }
        c.Children.emplace_back();
        // The reference into Children stays valid during the call, because only the child's own
        // vectors grow until it returns.
        ParseComponent(c.Children.back(), depth + 1);
        continue;
      }
      RefuseInherited(name);
      // The tree keeps properties and children in separate vectors, and WriteComponent writes the
      // properties first; a property placed after a child would lose its position without notice.
      if (!c.Children.empty()) {
        pos_ = lineStart_ + column;
        Fail("a property after the first child component; properties come first");
      }
      Expect('=', "'=' after the property name");
      TTextProperty p;
      p.Name = std::move(name);
      p.Line = line;
      ParseValue(p.Value, 0);
      c.Properties.push_back(std::move(p));
    }
  }

  // `depth` counts the lists around the value, as the reader does.
  void ParseValue(TLayoutValue& v, int depth) {
    // The first character alone decides the kind, so no branch has to back out and try another.
    SkipSpace();
    const char c = Peek();
    if (c == '\'' || c == '#') {
      v.Kind = TValueKind::String;
      v.Str = ParseString();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      ParseInteger(v);
    } else if (c == '[') {
      ParseSet(v);
    } else if (c == '(') {
      // The outermost list arrives with depth 0, so kMaxLayoutDepth lists may stand inside one
      // another and the next one is refused before it recurses.
      if (depth >= kMaxLayoutDepth)
        Fail("lists nested deeper than " + std::to_string(kMaxLayoutDepth) + " levels");
      Advance();
      v.Kind = TValueKind::List;
      for (;;) {
        SkipSpace();
        if (Peek() == ')') break;
        if (Peek() == ',') Fail("a comma in a list; its values follow one another without one");
        if (AtEnd()) Fail("the list has no closing ')'");
        v.Items.emplace_back();
        ParseValue(v.Items.back(), depth + 1);
      }
      Advance();
    } else if (c == '{') {
      ParseBinary(v);
    } else if (c == '<') {
      Fail("a collection; the program's reader has no kind for it");
    } else if (IsIdentStart(c)) {
      // Read with dots, so a dotted identifier is one value. The three reserved words are tested
      // on the whole word: "True.X" is an ordinary identifier.
      const std::string word = Word(true);
      if (SameWord(word, "true") || SameWord(word, "false")) {
        v.Kind = SameWord(word, "true") ? TValueKind::True : TValueKind::False;
      } else if (SameWord(word, "nil")) {
        Fail("nil; the program's reader has no kind for it");
      } else {
        if (word.size() > 255) Fail("an identifier longer than 255 bytes");
        v.Kind = TValueKind::Ident;
        v.Str = word;
      }
    } else {
      Fail("expected a value");
    }
  }

  // Quoted parts and #nnn parts, side by side or joined by +.
  std::string ParseString() {
    // Each turn of the loop takes one quoted or one # part and appends its bytes. 'Update
    // f'#252'r' gives 8 bytes, then the byte 252, then 1 more: 10 bytes in all.
    std::string out;
    for (;;) {
      if (Peek() == '\'') {
        Advance();
        for (;;) {
          if (AtEnd() || Peek() == '\n' || Peek() == '\r')
            Fail("the string has no closing quote on its line");
          const char c = Peek();
          if (c == '\'') {
            Advance();
            // A quote right after a quote stands for one quote character, and anything else means
            // that the string part has ended: 'it''s' gives it's.
            if (Peek() != '\'') break;
            out += '\'';
            Advance();
            continue;
          }
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            Fail("a control character in a string; write it as #nnn");
          out += c;
          Advance();
        }
      } else if (Peek() == '#') {
        Advance();
        if (!(Peek() >= '0' && Peek() <= '9')) Fail("expected decimal digits after #");
        long code = 0;
        while (Peek() >= '0' && Peek() <= '9') {
          code = code * 10 + (Peek() - '0');
          // Tested after each digit, so `code` stays at or below 255 * 10 + 9 = 2559 and cannot
          // overflow however many digits follow. Leading zeros are harmless: #0065 is byte 65.
          if (code > 255) Fail("a character above #255; the program's reader takes no wide strings");
          Advance();
        }
        out += static_cast<char>(code);
      } else {
        // Looks past spaces and line breaks for a '+'. Without one the string ends here, which is
        // what separates list items: 'a' 'b' are two values, 'a' + 'b' is one. The three fields
        // must be restored together, because SkipSpace may have crossed lines.
        const size_t mark = pos_;
        const int markLine = line_;
        const size_t markStart = lineStart_;
        SkipSpace();
        if (Peek() != '+') {
          pos_ = mark;
          line_ = markLine;
          lineStart_ = markStart;
          return out;
        }
        Advance();
        SkipSpace();
        if (Peek() != '\'' && Peek() != '#') Fail("expected a string after '+'");
      }
    }
  }

  void ParseInteger(TLayoutValue& v) {
    const size_t start = pos_;
    const bool negative = Peek() == '-';
    if (negative) Advance();
    if (!(Peek() >= '0' && Peek() <= '9')) Fail("expected digits");
    int64_t x = 0;
    bool tooBig = false;
    while (Peek() >= '0' && Peek() <= '9') {
      // Once x has passed 2147483648 it stops growing, so a long row of digits cannot overflow it;
      // the remaining digits are still consumed. The limit is one above INT32_MAX so that
      // -2147483648 gets through, while the same number without the sign fails the INT32_MAX test
      // below.
      if (x <= 2147483648LL) x = x * 10 + (Peek() - '0');
      if (x > 2147483648LL) tooBig = true;
      Advance();
    }
    // Must come before the letter test, which would also catch the 'e' of "1e5" and give a less
    // exact message. Going back to `start` makes the column point at the number.
    if (Peek() == '.' || Peek() == 'e' || Peek() == 'E') {
      pos_ = start;
      Fail("a floating-point value; the program's reader has no kind for it");
    }
    if (IsIdentChar(Peek())) Fail("a letter right after a number");
    if (negative) x = -x;
    if (tooBig || x > INT32_MAX) {
      pos_ = start;
      Fail("an integer beyond 32 bits; the program's reader has no 64-bit kind");
    }
    v.Kind = TValueKind::Int32;
    v.Int = static_cast<int32_t>(x);
  }

  void ParseSet(TLayoutValue& v) {
    Advance();  // [
    v.Kind = TValueKind::Set;
    SkipSpace();
    // The empty set is handled apart because the loop demands an element on each turn; for the
    // same reason a trailing comma, as in [akLeft,], is refused.
    if (Peek() == ']') {
      Advance();
      return;
    }
    for (;;) {
      v.Elements.push_back(Name("set element"));
      SkipSpace();
      if (Peek() == ']') break;
      if (Peek() != ',') Fail("expected ',' or ']' in a set");
      Advance();
    }
    Advance();
  }

  void ParseBinary(TLayoutValue& v) {
    Advance();  // {
    // Storage is a list, so adding a later value does not move this vector, and the pointers that
    // earlier values hold stay good.
    std::vector<uint8_t>& bytes = out_.Storage.emplace_back();
    int high = -1;
    for (;;) {
      if (AtEnd()) Fail("the binary value has no closing '}'");
      const char c = s_[pos_];
      if (c == '}') break;
      if (IsSpace(c)) {
        // Space may separate bytes but not the two digits of one: "0C 00" is two bytes, "0 C" is
        // an error. `high` holds the first digit of an open pair and is -1 between bytes.
        if (high >= 0) Fail("half a byte in a binary value");
        Advance();
        continue;
      }
      const int d = HexDigit(c);
      if (d < 0) Fail("expected hex digits in a binary value");
      if (high < 0) {
        high = d;
      } else {
        bytes.push_back(static_cast<uint8_t>(high * 16 + d));
        high = -1;
      }
      Advance();
    }
    if (high >= 0) Fail("half a byte in a binary value");
    Advance();  // }
    if (bytes.size() > UINT32_MAX) Fail("a binary value beyond 4 GB");
    v.Kind = TValueKind::Binary;
    // Taken only now that the vector is complete, since a push_back may move its buffer. For {}
    // the length is 0 and the pointer may be null.
    v.Data = bytes.data();
    v.DataLength = static_cast<uint32_t>(bytes.size());
  }

  const std::string& s_;
  TParsedLayout& out_;
  size_t pos_ = 0;
  int line_ = 1;
  // Index of the current line's first byte; columns are measured from it.
  size_t lineStart_ = 0;
};

// Writes the properties, then the children, then the end, the same order that ParseBody demands of
// the text.
void WriteComponent(const TTextComponent& c, TLayoutWriter& w, int depth) {
  w.BeginComponent(c.ClassName, c.Name, depth);
  for (const TTextProperty& p : c.Properties) w.Property(p.Name, p.Value);
  for (const TTextComponent& child : c.Children) WriteComponent(child, w, depth + 1);
  w.EndComponent();
}

// Builds the tree from what the walker reports; values are copied, binary values stay views.
class TTreeSink : public TLayoutSink {
 public:
  void BeginComponent(const std::string& cls, const std::string& name, int depth) override {
    TTextComponent* c;
    // `depth` only tells the root from the rest; the parent is the top of the stack. This relies
    // on the walker pairing each BeginComponent with an EndComponent.
    if (depth == 0) {
      c = &root;
    } else {
      stack_.back()->Children.emplace_back();
      c = &stack_.back()->Children.back();
    }
    c->ClassName = cls;
    c->Name = name;
    stack_.push_back(c);
  }
  void Property(const std::string& name, const TLayoutValue& value) override {
    TTextProperty p;
    p.Name = name;
    p.Value = value;
    stack_.back()->Properties.push_back(std::move(p));
  }
  void EndComponent() override { stack_.pop_back(); }

  TTextComponent root;

 private:
  std::vector<TTextComponent*> stack_;  // children vectors of the top frame only grow while it is on top
};

// Collects the text in `out` while it walks the tree. Refuse throws in the middle of this, so
// `out` is usable only after Component has returned for the root.
class TPrinter {
 public:
  TPrinter(std::vector<TPackageView>* packages, bool full) : packages_(packages), full_(full) {}

  void Component(const TTextComponent& c, int depth) {
    const std::string who = c.Name.empty() ? c.ClassName : c.Name;
    if (!IsPlainName(c.ClassName)) Refuse(who, "", "its class name is no identifier");
    if (!c.Name.empty() && !IsPlainName(c.Name)) Refuse(who, "", "its name is no identifier");
    TPackageView package;
    const bool hasPackage = FindPackage(c, package);
    // Reported before the children are printed, so a parent's package comes before theirs in the
    // list, with or without `full`.
    if (hasPackage && packages_) packages_->push_back(package);
    Indent(depth);
    out += "object ";
    if (!c.Name.empty()) out += c.Name + ": ";
    out += c.ClassName + "\n";
    for (const TTextProperty& p : c.Properties) {
      // A property named "End" would close the component when the text is read back, and "Object"
      // would open a new one.
      if (!IsDottedName(p.Name) || IsStructureWord(p.Name))
        Refuse(who, p.Name, "its name is no property name");
      Indent(depth + 1);
      out += p.Name + " = ";
      // Both properties are emptied or neither is, since `hasPackage` vouches for the pair: with a
      // 12-byte package, DataSize = 12 prints as 0 and TheData as {}. The exact-case names are
      // those that FindPackage looks for.
      if (hasPackage && !full_ && p.Name == "DataSize") {
        out += "0";
      } else if (hasPackage && !full_ && p.Name == "TheData") {
        Binary(nullptr, 0, depth + 1);
      } else {
        Value(p.Value, depth + 1, who, p.Name);
      }
      out += '\n';
    }
    for (const TTextComponent& child : c.Children) Component(child, depth + 1);
    Indent(depth);
    out += "end\n";
  }

  std::string out;

 private:
  [[noreturn]] static void Refuse(const std::string& who, const std::string& property,
                                  const std::string& why) {
    // Stored names are Windows-1252 while the message is UTF-8, so whoever prints it must not
    // convert it again.
    throw ETextError("cannot print " + cp1252::ToUtf8(who) +
                     (property.empty() ? "" : "." + cp1252::ToUtf8(property)) + " in the text form: " + why);
  }

  void Indent(int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

  // Printable ASCII in quotes, every other byte as #nnn.
  void String(const std::string& s) {
    // The loop below writes nothing for an empty string, which would leave the property without a
    // value.
    if (s.empty()) {
      out += "''";
      return;
    }
    bool quoted = false;
    for (char ch : s) {
      // Unsigned, because a plain char may be negative for bytes above 127 and would print as a
      // negative number.
      const unsigned char b = static_cast<unsigned char>(ch);
      if (b >= 0x20 && b < 0x7F) {
        if (!quoted) out += '\'';
        quoted = true;
        out += ch;
        if (ch == '\'') out += '\'';
      } else {
        // Closes an open quote before the number; the next printable byte opens a new one. A digit
        // after such a byte therefore stands in quotes, as in #13'5', and cannot be read as part
        // of the number.
        if (quoted) out += '\'';
        quoted = false;
        out += '#' + std::to_string(b);
      }
    }
    if (quoted) out += '\'';
  }

  void Binary(const uint8_t* data, uint32_t size, int depth) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += '{';
    for (uint32_t i = 0; i < size; ++i) {
      // True for bytes 0, 32, 64 and so on, so the opening brace stands alone on its line. With
      // size 0 the data pointer is not touched and may be null.
      if (i % kHexBytesPerLine == 0) {
        out += '\n';
        Indent(depth + 1);
      }
      out += kDigits[data[i] >> 4];
      out += kDigits[data[i] & 15];
    }
    out += '\n';
    Indent(depth);
    out += '}';
  }

  void Value(const TLayoutValue& v, int depth, const std::string& who, const std::string& property) {
    switch (v.Kind) {
      case TValueKind::Int8:
      case TValueKind::Int16:
      case TValueKind::Int32:
        out += std::to_string(v.Int);
        break;
      case TValueKind::LString:
        // The text has one notation for both string kinds, so the length is all that could bring
        // the long kind back.
        if (v.Str.size() <= 255)
          Refuse(who, property,
                 "a long string of " + std::to_string(v.Str.size()) + " bytes reads back as a short one");
        String(v.Str);
        break;
      case TValueKind::String:
        String(v.Str);
        break;
      case TValueKind::Ident:
        if (!IsDottedName(v.Str)) Refuse(who, property, "the identifier value is no identifier");
        // "True" would come back as a boolean, and "nil" would be refused by the parser.
        if (IsValueWord(v.Str))
          Refuse(who, property, "the identifier " + v.Str + " reads back as another kind");
        out += v.Str;
        break;
      case TValueKind::False:
        out += "False";
        break;
      case TValueKind::True:
        out += "True";
        break;
      case TValueKind::Binary:
        Binary(v.Data, v.DataLength, depth);
        break;
      case TValueKind::Set:
        out += '[';
        for (size_t i = 0; i < v.Elements.size(); ++i) {
          // No dots here, unlike in an identifier value, because ParseSet reads its elements
          // without them.
          if (!IsPlainName(v.Elements[i])) Refuse(who, property, "a set element is no identifier");
          if (i > 0) out += ", ";
          out += v.Elements[i];
        }
        out += ']';
        break;
      case TValueKind::List:
        out += '(';
        for (const TLayoutValue& item : v.Items) {
          out += '\n';
          Indent(depth + 1);
          Value(item, depth + 1, who, property);
        }
        // Without items the closing bracket stays on the opening line behind the indent's spaces,
        // which the parser skips.
        if (!v.Items.empty()) out += '\n';
        Indent(depth);
        out += ')';
        break;
      case TValueKind::Null:
        Refuse(who, property, "no value");  // never read from a stream
    }
  }

  // May be null when the caller wants no report; not owned.
  std::vector<TPackageView>* packages_;
  bool full_;
};

}  // namespace

TParsedLayout ParseText(const std::string& text) {
  TParsedLayout out;
  TParser(text, out).ParseAll();
  // Returning moves the list without moving its vectors, so the values' pointers stay good. A copy
  // of the result would still point into the original's Storage.
  return out;
}

void WriteBinary(const TTextComponent& root, TStream& out) {
  TLayoutWriter w(out);
  WriteComponent(root, w, 0);
}

TTextComponent ReadTree(const uint8_t* data, size_t size) {
  TTreeSink sink;
  ReadLayout(data, size, sink);
  // A member is not moved implicitly on return, so without std::move the whole tree would be
  // copied.
  return std::move(sink.root);
}

// `view` is filled only when every test has passed, and it then points at the bytes inside the
// record, not at a copy.
bool FindPackage(const TTextComponent& c, TPackageView& view) {
  const TTextProperty* dataSize = nullptr;
  const TTextProperty* theData = nullptr;
  for (const TTextProperty& p : c.Properties) {
    // A name stored twice is no package record that the component wrote.
    if (p.Name == "DataSize") {
      if (dataSize) return false;
      dataSize = &p;
    } else if (p.Name == "TheData") {
      if (theData) return false;
      theData = &p;
    }
  }
  // The kind is tested before Data and DataLength are used below, as they belong to binary values
  // only.
  if (!dataSize || !theData || !dataSize->Value.IsInteger() || theData->Value.Kind != TValueKind::Binary)
    return false;
  const TLayoutValue& record = theData->Value;
  TPackageRecord parsed;
  if (!ParsePackageRecord(record.Data, record.DataLength, parsed)) return false;
  // Only a record that says exactly what it holds prints as the package's place.
  if (parsed.Count < 0 || parsed.PackageLength() != parsed.ContentLength) return false;
  // If the two counts differed, printing DataSize as 0 would lose a number that could not be
  // derived from the package again.
  if (dataSize->Value.Int != parsed.Count) return false;
  view.Component = c.Name;
  view.Data = parsed.Content;
  view.Size = static_cast<uint32_t>(parsed.ContentLength);
  return true;
}

// Appends to `packages` without clearing it, and accepts null.
std::string PrintText(const TTextComponent& root, std::vector<TPackageView>* packages, bool full) {
  TPrinter printer(packages, full);
  printer.Component(root, 0);
  return std::move(printer.out);
}

std::string DecompileLayout(const uint8_t* data, size_t size, std::vector<TPackageView>* packages,
                            bool full) {
  // The tree is a temporary that is gone after this line. The reported views stay usable because
  // they point into `data`, which must outlive them.
  return PrintText(ReadTree(data, size), packages, full);
}

}  // namespace layouttext
