#include "LayoutWriter.h"

#include "LibTexts.h"
#include "LittleEndian.h"
#include "SysUtils.h"

namespace {

void WriteByte(TStream& out, uint8_t b) {
  out.WriteBuffer(&b, 1);
}

void WriteUInt32(TStream& out, uint32_t v) {
  uint8_t b[4];
  WriteLe32(b, v);
  out.WriteBuffer(b, 4);
}

void WriteKind(TStream& out, TValueKind kind) {
  WriteByte(out, static_cast<uint8_t>(kind));
}

void WriteShortString(TStream& out, const std::string& s) {
  if (s.size() > 255) throw EWriteError(libtexts::kWriteError);
  WriteByte(out, static_cast<uint8_t>(s.size()));
  out.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

}  // namespace

void TLayoutWriter::BeginComponent(const std::string& className, const std::string& name, int depth) {
  if (depth == 0) {
    out_.WriteBuffer("TPF0", 4);
  } else {
    // An empty class name reads back as the end of the parent's children; a level beyond the
    // reader's limit does not read back at all.
    if (className.empty() || propertiesOpen_.size() >= static_cast<size_t>(kMaxLayoutDepth))
      throw EWriteError(libtexts::kWriteError);
    CloseProperties();
  }
  WriteShortString(out_, className);
  WriteShortString(out_, name);
  propertiesOpen_.push_back(true);
}

void TLayoutWriter::Property(const std::string& name, const TLayoutValue& value) {
  if (name.empty()) throw EWriteError(libtexts::kWriteError);  // would read back as the end marker
  // Once a child has begun, the component's properties have ended: a late one would be read as a child.
  if (propertiesOpen_.empty() || !propertiesOpen_.back()) throw EWriteError(libtexts::kWriteError);
  WriteShortString(out_, name);
  WriteValue(out_, value, 0);
}

void TLayoutWriter::EndComponent() {
  CloseProperties();
  WriteByte(out_, 0);  // no more children
  propertiesOpen_.pop_back();
}

// The properties end where the first child begins, or with the component when it has none.
void TLayoutWriter::CloseProperties() {
  if (propertiesOpen_.empty() || !propertiesOpen_.back()) return;
  WriteByte(out_, 0);
  propertiesOpen_.back() = false;
}

void TLayoutWriter::WriteValue(TStream& out, const TLayoutValue& value) {
  WriteValue(out, value, 0);
}

// `depth` counts the lists around the value, as the reader counts them.
void TLayoutWriter::WriteValue(TStream& out, const TLayoutValue& value, int depth) {
  switch (value.Kind) {
    case TValueKind::Int8:
    case TValueKind::Int16:
    case TValueKind::Int32: {
      const int32_t v = value.Int;
      if (v >= -128 && v <= 127) {
        WriteKind(out, TValueKind::Int8);
        WriteByte(out, static_cast<uint8_t>(v));
      } else if (v >= -32768 && v <= 32767) {
        WriteKind(out, TValueKind::Int16);
        uint8_t b[2];
        WriteLe16(b, static_cast<uint16_t>(v));
        out.WriteBuffer(b, 2);
      } else {
        WriteKind(out, TValueKind::Int32);
        WriteUInt32(out, static_cast<uint32_t>(v));
      }
      break;
    }
    case TValueKind::String:
    case TValueKind::LString:
      if (value.Kind == TValueKind::String && value.Str.size() <= 255) {
        WriteKind(out, TValueKind::String);
        WriteShortString(out, value.Str);
      } else {
        if (value.Str.size() > UINT32_MAX) throw EWriteError(libtexts::kWriteError);
        WriteKind(out, TValueKind::LString);
        WriteUInt32(out, static_cast<uint32_t>(value.Str.size()));
        out.WriteBuffer(value.Str.data(), static_cast<int64_t>(value.Str.size()));
      }
      break;
    case TValueKind::Ident:
      WriteKind(out, TValueKind::Ident);
      WriteShortString(out, value.Str);
      break;
    case TValueKind::False:
    case TValueKind::True:
      WriteKind(out, value.Kind);
      break;
    case TValueKind::Binary:
      WriteKind(out, TValueKind::Binary);
      WriteUInt32(out, value.DataLength);
      out.WriteBuffer(value.Data, value.DataLength);
      break;
    case TValueKind::Set:
      WriteKind(out, TValueKind::Set);
      for (const std::string& e : value.Elements) {
        if (e.empty()) throw EWriteError(libtexts::kWriteError);  // would close the set early
        WriteShortString(out, e);
      }
      WriteByte(out, 0);
      break;
    case TValueKind::List:
      if (depth >= kMaxLayoutDepth) throw EWriteError(libtexts::kWriteError);
      WriteKind(out, TValueKind::List);
      for (const TLayoutValue& item : value.Items) WriteValue(out, item, depth + 1);
      WriteByte(out, 0);
      break;
    case TValueKind::Null:
      throw EWriteError(libtexts::kWriteError);  // no value: only the end of a list
  }
}
