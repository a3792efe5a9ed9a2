#include "TextForm.h"

#include <cstdio>
#include <cstring>

#include "Cp1252.h"
#include "LayoutWriter.h"
#include "Sha256.h"

namespace layouttext {

const char kHeader[] =
    "# Stored layout, text form of sep-layout. <package size> and <package record> stand for the package.";

namespace {

const char kPackageSize[] = "package size";
const char kPackageRecord[] = "package record";

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '.';
}

bool IsPlainName(const std::string& s) {
  if (s.empty() || !IsIdentStart(s[0])) return false;
  for (char c : s)
    if (!IsIdentChar(c)) return false;
  return true;
}

// Words that a bare identifier value cannot be, because they mean something else there.
bool IsKeyword(const std::string& s) {
  return s == "True" || s == "False" || s == "long" || s == "ident";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class TParser {
 public:
  TParser(const std::string& text, TParsedLayout& out) : s_(text), out_(out) {}

  void ParseAll() {
    SkipSpace();
    if (AtEnd()) Fail("the text holds no component");
    ParseComponent(out_.Root, 0);
    SkipSpace();
    if (!AtEnd()) Fail("text after the root component's closing brace");
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }

  [[noreturn]] void Fail(const std::string& what) const {
    throw ETextError("line " + std::to_string(line_) + ", column " + std::to_string(pos_ - lineStart_ + 1) +
                     ": " + what);
  }

  void Advance() {
    if (s_[pos_] == '\n') {
      ++line_;
      lineStart_ = pos_ + 1;
    }
    ++pos_;
  }

  void SkipSpace() {
    while (!AtEnd()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        Advance();
      } else if (c == '#') {
        while (!AtEnd() && s_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  void Expect(char c, const char* what) {
    SkipSpace();
    if (Peek() != c) Fail(std::string("expected ") + what);
    Advance();
  }

  std::string ParseBareWord() {
    const size_t start = pos_;
    while (!AtEnd() && IsIdentChar(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  // A name: an identifier, or a quoted text for one that is not.
  std::string ParseName(const char* what) {
    SkipSpace();
    if (Peek() == '"') {
      std::string name = ParseQuoted();
      if (name.empty()) Fail(std::string("an empty ") + what);
      if (name.size() > 255) Fail(std::string("a ") + what + " longer than 255 bytes");
      return name;
    }
    if (!IsIdentStart(Peek())) Fail(std::string("expected ") + what);
    std::string name = ParseBareWord();
    if (name.size() > 255) Fail(std::string("a ") + what + " longer than 255 bytes");
    return name;
  }

  // A quoted text, converted to Windows-1252.
  std::string ParseQuoted() {
    Advance();  // the opening quote
    std::string out;
    for (;;) {
      if (AtEnd()) Fail("the string has no closing quote");
      const char c = s_[pos_];
      if (c == '"') {
        Advance();
        return out;
      }
      if (c == '\\') {
        Advance();
        const char e = Peek();
        switch (e) {
          case '\\':
            out += '\\';
            break;
          case '"':
            out += '"';
            break;
          case 'r':
            out += '\r';
            break;
          case 'n':
            out += '\n';
            break;
          case 't':
            out += '\t';
            break;
          case 'x': {
            const int hi = pos_ + 1 < s_.size() ? HexDigit(s_[pos_ + 1]) : -1;
            const int lo = pos_ + 2 < s_.size() ? HexDigit(s_[pos_ + 2]) : -1;
            if (hi < 0 || lo < 0) Fail("\\x needs two hex digits");
            out += static_cast<char>(hi * 16 + lo);
            pos_ += 2;
            break;
          }
          default:
            Fail("unknown escape; use \\\\ \\\" \\r \\n \\t or \\xHH");
        }
        Advance();
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        Fail("a control character in a string; write it as an escape");
      const size_t start = pos_;
      const long cp = cp1252::DecodeUtf8(s_, pos_);
      if (cp < 0) Fail("malformed UTF-8");
      const int b = cp1252::FromUnicode(cp);
      if (b < 0) {
        pos_ = start;
        char buf[24];
        std::snprintf(buf, sizeof buf, "U+%04lX", cp);
        Fail(std::string("character ") + buf + " has no Windows-1252 form");
      }
      out += static_cast<char>(b);
    }
  }

  void ParseComponent(TTextComponent& c, int depth) {
    SkipSpace();
    c.Line = line_;
    c.Name = ParseName("component name");
    Expect(':', "':' and the class name after the component name");
    c.ClassName = ParseName("class name");
    Expect('{', "'{' after the class name");
    ParseBody(c, depth);
  }

  void ParseBody(TTextComponent& c, int depth) {
    if (depth >= kMaxLayoutDepth) Fail("components nested too deep");
    for (;;) {
      SkipSpace();
      if (AtEnd()) Fail("the component " + cp1252::ToUtf8(c.Name) + " has no closing brace");
      if (Peek() == '}') {
        Advance();
        return;
      }
      const int line = line_;
      std::string name = ParseName("property or component name");
      SkipSpace();
      if (Peek() == '=') {
        if (!c.Children.empty()) Fail("a property after the first child component; properties come first");
        Advance();
        TTextProperty p;
        p.Name = std::move(name);
        p.Line = line;
        ParseTopValue(p);
        c.Properties.push_back(std::move(p));
      } else if (Peek() == ':') {
        Advance();
        c.Children.emplace_back();
        TTextComponent& child = c.Children.back();
        child.Line = line;
        child.Name = std::move(name);
        child.ClassName = ParseName("class name");
        Expect('{', "'{' after the class name");
        ParseBody(child, depth + 1);
      } else {
        Fail("expected '=' after a property name or ':' after a component name");
      }
    }
  }

  void ParseTopValue(TTextProperty& p) {
    SkipSpace();
    if (Peek() == '<') {
      const size_t close = s_.find('>', pos_);
      const std::string word = close == std::string::npos ? "" : s_.substr(pos_ + 1, close - pos_ - 1);
      if (word == kPackageSize) {
        p.Placeholder = TPlaceholder::PackageSize;
      } else if (word == kPackageRecord) {
        p.Placeholder = TPlaceholder::PackageRecord;
      } else if (word.compare(0, 7, "binary ") == 0) {
        Fail("a summary of a binary value stands here, not the value; decompile without summaries");
      } else {
        Fail("unknown placeholder; only <package size> and <package record> exist");
      }
      pos_ = close + 1;
      return;
    }
    ParseValue(p.Value, 0);
  }

  void ParseValue(TLayoutValue& v, int depth) {
    if (depth >= kMaxLayoutDepth) Fail("lists nested too deep");
    SkipSpace();
    const char c = Peek();
    if (c == '"') {
      v.Kind = TValueKind::String;
      v.Str = ParseQuoted();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      ParseInteger(v);
    } else if (c == '[') {
      Advance();
      v.Kind = TValueKind::Set;
      SkipSpace();
      if (Peek() == ']') {
        Advance();
        return;
      }
      for (;;) {
        v.Elements.push_back(ParseName("set element"));
        SkipSpace();
        if (Peek() == ']') break;
        if (Peek() != ',') Fail("expected ',' or ']' in a set");
        Advance();
      }
      Advance();
    } else if (c == '(') {
      Advance();
      v.Kind = TValueKind::List;
      SkipSpace();
      if (Peek() == ')') {
        Advance();
        return;
      }
      for (;;) {
        v.Items.emplace_back();
        ParseValue(v.Items.back(), depth + 1);
        SkipSpace();
        if (Peek() == ')') break;
        if (Peek() != ',') Fail("expected ',' or ')' in a list");
        Advance();
      }
      Advance();
    } else if (c == '{') {
      ParseBinary(v);
    } else if (c == '<') {
      Fail("a placeholder stands only as a whole property value");
    } else if (IsIdentStart(c)) {
      const std::string word = ParseBareWord();
      if (word == "True" || word == "False") {
        v.Kind = word == "True" ? TValueKind::True : TValueKind::False;
      } else if (word == "long" || word == "ident") {
        SkipSpace();
        if (Peek() != '"') Fail("expected a quoted text after '" + word + "'");
        v.Kind = word == "long" ? TValueKind::LString : TValueKind::Ident;
        v.Str = ParseQuoted();
        if (v.Kind == TValueKind::Ident && v.Str.size() > 255) Fail("an identifier longer than 255 bytes");
      } else {
        v.Kind = TValueKind::Ident;
        v.Str = word;
        if (word.size() > 255) Fail("an identifier longer than 255 bytes");
      }
    } else {
      Fail("expected a value");
    }
  }

  void ParseInteger(TLayoutValue& v) {
    const size_t start = pos_;
    auto tooBig = [&] {
      pos_ = start;
      Fail("an integer beyond 32 bits");
    };
    const bool negative = Peek() == '-';
    if (negative) Advance();
    if (!(Peek() >= '0' && Peek() <= '9')) Fail("expected digits");
    int64_t x = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      x = x * 10 + (Peek() - '0');
      if (x > 2147483648LL) tooBig();
      Advance();
    }
    if (negative) x = -x;
    if (x > INT32_MAX) tooBig();
    if (IsIdentChar(Peek())) Fail("a letter right after a number");
    v.Kind = TValueKind::Int32;
    v.Int = static_cast<int32_t>(x);
  }

  void ParseBinary(TLayoutValue& v) {
    Advance();  // {
    std::vector<uint8_t>& bytes = out_.Storage.emplace_back();
    int high = -1;
    for (;;) {
      if (AtEnd()) Fail("the binary value has no closing brace");
      const char c = s_[pos_];
      if (c == '}') break;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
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
    v.Data = bytes.data();
    v.DataLength = static_cast<uint32_t>(bytes.size());
  }

  const std::string& s_;
  TParsedLayout& out_;
  size_t pos_ = 0;
  int line_ = 1;
  size_t lineStart_ = 0;
};

void WriteComponent(const TTextComponent& c, const TPackageValues* package, TLayoutWriter& w, int depth) {
  w.BeginComponent(c.ClassName, c.Name, depth);
  for (const TTextProperty& p : c.Properties) {
    if (p.Placeholder == TPlaceholder::None) {
      w.Property(p.Name, p.Value);
      continue;
    }
    if (package == nullptr)
      throw ETextError("line " + std::to_string(p.Line) + ": a placeholder, but no package to put there");
    TLayoutValue v;
    if (p.Placeholder == TPlaceholder::PackageSize) {
      v.Kind = TValueKind::Int32;
      v.Int = package->Size;
    } else {
      v.Kind = TValueKind::Binary;
      v.Data = package->Record;
      v.DataLength = package->RecordLength;
    }
    w.Property(p.Name, v);
  }
  for (const TTextComponent& child : c.Children) WriteComponent(child, package, w, depth + 1);
  w.EndComponent();
}

// Builds the tree from what the walker reports; values are copied, binary values stay views.
class TTreeSink : public TLayoutSink {
 public:
  void BeginComponent(const std::string& cls, const std::string& name, int depth) override {
    TTextComponent* c;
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

uint32_t ReadUInt32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PrintQuoted(std::string& out, const std::string& s) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : s) {
    const unsigned char b = static_cast<unsigned char>(ch);
    const long cp = cp1252::ToUnicode(b);
    if (ch == '"') {
      out += "\\\"";
    } else if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F || cp < 0) {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    } else {
      cp1252::AppendUtf8(out, cp);
    }
  }
  out += '"';
}

void PrintName(std::string& out, const std::string& name) {
  if (IsPlainName(name))
    out += name;
  else
    PrintQuoted(out, name);
}

void Indent(std::string& out, int depth) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

void PrintBinary(std::string& out, const uint8_t* data, uint32_t size, int depth, size_t summarizeAbove) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (size > summarizeAbove) {
    out += "<binary " + std::to_string(size) + " bytes, SHA-256 " + TSha256::Hex(data, size) + ">";
    return;
  }
  const bool inline_ = size <= 16;
  out += '{';
  for (uint32_t i = 0; i < size; ++i) {
    if (!inline_ && i % 16 == 0) {
      out += '\n';
      Indent(out, depth + 1);
    } else if (i > 0) {
      out += ' ';
    }
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  if (!inline_) {
    out += '\n';
    Indent(out, depth);
  }
  out += '}';
}

void PrintValue(std::string& out, const TLayoutValue& v, int depth, size_t summarizeAbove) {
  switch (v.Kind) {
    case TValueKind::Int8:
    case TValueKind::Int16:
    case TValueKind::Int32:
      out += std::to_string(v.Int);
      break;
    case TValueKind::String:
      PrintQuoted(out, v.Str);
      break;
    case TValueKind::LString:
      // Longer ones are written long anyway; a short one says so.
      if (v.Str.size() <= 255) out += "long ";
      PrintQuoted(out, v.Str);
      break;
    case TValueKind::Ident:
      if (IsPlainName(v.Str) && !IsKeyword(v.Str)) {
        out += v.Str;
      } else {
        out += "ident ";
        PrintQuoted(out, v.Str);
      }
      break;
    case TValueKind::False:
      out += "False";
      break;
    case TValueKind::True:
      out += "True";
      break;
    case TValueKind::Binary:
      PrintBinary(out, v.Data, v.DataLength, depth, summarizeAbove);
      break;
    case TValueKind::Set:
      out += '[';
      for (size_t i = 0; i < v.Elements.size(); ++i) {
        if (i > 0) out += ", ";
        PrintName(out, v.Elements[i]);
      }
      out += ']';
      break;
    case TValueKind::List:
      out += '(';
      for (size_t i = 0; i < v.Items.size(); ++i) {
        if (i > 0) out += ", ";
        PrintValue(out, v.Items[i], depth, summarizeAbove);
      }
      out += ')';
      break;
    case TValueKind::Null:
      out += "?";
      break;  // never read from a stream
  }
}

void PrintComponent(std::string& out, const TTextComponent& c, int depth, std::vector<TPackageView>* packages,
                    size_t summarizeAbove) {
  TPackageView package;
  const bool hasPackage = FindPackage(c, package);
  if (hasPackage && packages) packages->push_back(package);
  Indent(out, depth);
  PrintName(out, c.Name);
  out += ": ";
  PrintName(out, c.ClassName);
  out += " {\n";
  for (const TTextProperty& p : c.Properties) {
    Indent(out, depth + 1);
    PrintName(out, p.Name);
    out += " = ";
    if (hasPackage && p.Name == "DataSize") {
      out += std::string("<") + kPackageSize + ">";
    } else if (hasPackage && p.Name == "TheData") {
      out += std::string("<") + kPackageRecord + ">";
    } else {
      PrintValue(out, p.Value, depth + 1, summarizeAbove);
    }
    out += '\n';
  }
  for (const TTextComponent& child : c.Children)
    PrintComponent(out, child, depth + 1, packages, summarizeAbove);
  Indent(out, depth);
  out += "}\n";
}

}  // namespace

TParsedLayout ParseText(const std::string& utf8) {
  TParsedLayout out;
  TParser(utf8, out).ParseAll();
  return out;
}

void WriteBinary(const TTextComponent& root, const TPackageValues* package, TStream& out) {
  TLayoutWriter w(out);
  WriteComponent(root, package, w, 0);
}

TTextComponent ReadTree(const uint8_t* data, size_t size) {
  TTreeSink sink;
  ReadLayout(data, size, sink);
  return std::move(sink.root);
}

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
  if (!dataSize || !theData || !dataSize->Value.IsInteger() || theData->Value.Kind != TValueKind::Binary)
    return false;
  const TLayoutValue& record = theData->Value;
  if (record.DataLength < 4) return false;
  const uint32_t count = ReadUInt32(record.Data);
  if (count > INT32_MAX || count != record.DataLength - 4) return false;
  if (dataSize->Value.Int != static_cast<int32_t>(count)) return false;
  view.Component = c.Name;
  view.Data = record.Data + 4;
  view.Size = count;
  return true;
}

std::string PrintText(const TTextComponent& root, std::vector<TPackageView>* packages,
                      size_t summarizeAbove) {
  std::string out = std::string(kHeader) + "\n";
  PrintComponent(out, root, 0, packages, summarizeAbove);
  return out;
}

std::string DecompileLayout(const uint8_t* data, size_t size, std::vector<TPackageView>* packages,
                            size_t summarizeAbove) {
  return PrintText(ReadTree(data, size), packages, summarizeAbove);
}

}  // namespace layouttext
