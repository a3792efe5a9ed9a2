#include <cstring>

#include "LayoutFormat.h"
#include "LibTexts.h"
#include "LittleEndian.h"
#include "SysUtils.h"

namespace {

[[noreturn]] void ShortRead() {
  throw EReadError(libtexts::kReadError);
}
[[noreturn]] void BadFormat() {
  throw EReadError(libtexts::kInvalidStreamFormat);
}

// The byte driver: values and short strings out of a bounded block. Every read is checked against the
// bytes that are left, so a length field can neither make it read past the block nor allocate more
// than the block could hold.
class TLayoutBytes {
 public:
  TLayoutBytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  size_t Remaining() const { return static_cast<size_t>(end_ - p_); }

  const uint8_t* Take(size_t n) {
    if (n > Remaining()) ShortRead();
    const uint8_t* at = p_;
    p_ += n;
    return at;
  }

  uint8_t ReadByte() { return *Take(1); }

  uint32_t ReadUInt32() { return ReadLe32(Take(4)); }

  void ReadSignature() {
    if (Remaining() < 4 || std::memcmp(p_, "TPF0", 4) != 0) BadFormat();
    p_ += 4;
  }

  std::string ReadShortString() {
    const size_t n = ReadByte();
    const uint8_t* s = Take(n);
    return std::string(reinterpret_cast<const char*>(s), n);
  }

  // The end marker of a property list, of a component's children and of a list value is one 0 byte.
  bool EndOfList() {
    if (Remaining() == 0) ShortRead();
    if (*p_ != 0) return false;
    ++p_;
    return true;
  }

  TValueKind ReadValueKind() {
    const uint8_t k = ReadByte();
    switch (static_cast<TValueKind>(k)) {
      case TValueKind::List:
      case TValueKind::Int8:
      case TValueKind::Int16:
      case TValueKind::Int32:
      case TValueKind::String:
      case TValueKind::Ident:
      case TValueKind::False:
      case TValueKind::True:
      case TValueKind::Binary:
      case TValueKind::Set:
      case TValueKind::LString:
        return static_cast<TValueKind>(k);
      default:
        // 0 closes a list and is no value of its own; the rest are kinds this format does not use.
        BadFormat();
    }
  }

  // `depth` counts enclosing lists: a stream of nested list openers must not exhaust the stack.
  void ReadValue(TLayoutValue& v, int depth) {
    v.Kind = ReadValueKind();
    switch (v.Kind) {
      case TValueKind::Int8:
        v.Int = static_cast<int8_t>(ReadByte());
        break;
      case TValueKind::Int16: {
        v.Int = static_cast<int16_t>(ReadLe16(Take(2)));
        break;
      }
      case TValueKind::Int32:
        v.Int = static_cast<int32_t>(ReadUInt32());
        break;
      case TValueKind::String:
      case TValueKind::Ident:
        v.Str = ReadShortString();
        break;
      case TValueKind::LString: {
        const uint32_t n = ReadUInt32();
        const uint8_t* s = Take(n);
        v.Str.assign(reinterpret_cast<const char*>(s), n);
        break;
      }
      case TValueKind::False:
      case TValueKind::True:
        break;
      case TValueKind::Binary:
        v.DataLength = ReadUInt32();
        v.Data = Take(v.DataLength);
        break;
      case TValueKind::Set:
        // Every element takes at least its length byte, so the element count is bounded by the input.
        for (std::string e = ReadShortString(); !e.empty(); e = ReadShortString())
          v.Elements.push_back(std::move(e));
        break;
      case TValueKind::List:
        if (depth >= kMaxLayoutDepth) BadFormat();
        while (!EndOfList()) {
          v.Items.emplace_back();
          ReadValue(v.Items.back(), depth + 1);
        }
        break;
      default:
        BadFormat();
    }
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// The walker: gives the driver's values their place in the component tree and reports them in order.
void ReadComponent(TLayoutBytes& in, TLayoutSink& sink, int depth) {
  const std::string className = in.ReadShortString();
  if (className.empty()) BadFormat();
  const std::string name = in.ReadShortString();
  sink.BeginComponent(className, name, depth);
  while (!in.EndOfList()) {
    const std::string property = in.ReadShortString();
    TLayoutValue value;
    in.ReadValue(value, 0);
    sink.Property(property, value);
  }
  while (!in.EndOfList()) {
    if (depth + 1 >= kMaxLayoutDepth) BadFormat();
    ReadComponent(in, sink, depth + 1);
  }
  sink.EndComponent();
}

// Matches the one extra stored property that is being read against what the component declares.
class TMatchingFiler : public TFiler {
 public:
  explicit TMatchingFiler(const std::string& name) : name_(name) {}
  void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& readData,
                            const std::function<void(TStream&)>&, bool) override {
    if (name != name_) return;
    found_ = true;
    readData_ = readData;
  }
  bool Found() const { return found_; }
  const std::function<void(TStream&)>& ReadData() const { return readData_; }

 private:
  const std::string& name_;
  bool found_ = false;
  std::function<void(TStream&)> readData_;
};

// Applies what the walker reports to the live root and the components it creates.
class TLoader : public TLayoutSink {
 public:
  TLoader(TComponent& root, const std::string& rootClassName, const std::vector<TFieldEntry>& fields,
          TLayoutContext& context)
      : root_(root),
        rootClassName_(rootClassName),
        fields_(fields),
        context_(context),
        assigned_(fields.size()) {}

  void BeginComponent(const std::string& className, const std::string& name, int depth) override {
    if (depth == 0) {
      if (className != rootClassName_) BadFormat();
      root_.SetName(name);
      stack_.push_back(&root_);
      return;
    }
    const TFieldEntry* entry = FindClass(className);
    if (entry == nullptr) throw EClassNotFound(FormatText(libtexts::kClassNotFound, {className}));
    // Every component of the layout belongs to the root, however deep it is stored.
    TComponent* component = entry->Create(root_);
    component->SetName(name);
    created_.push_back(component);
    for (const TFieldEntry& f : fields_)
      if (name == f.FieldName && className == f.ClassName) {
        f.Assign(root_, component);
        assigned_[static_cast<size_t>(&f - fields_.data())] = true;
        break;
      }
    stack_.push_back(component);
  }

  void Property(const std::string& name, const TLayoutValue& value) override {
    TComponent& target = *stack_.back();
    if (target.SetPublishedProperty(name, value, context_)) return;
    TMatchingFiler filer(name);
    target.DefineProperties(filer);
    if (!filer.Found()) throw EReadError(FormatText(libtexts::kUnknownProperty, {name}));
    if (value.Kind != TValueKind::Binary) throw EReadError(libtexts::kInvalidPropertyValue);
    if (!filer.ReadData()) return;
    TReadOnlyMemoryStream content(value.Data, value.DataLength);
    filer.ReadData()(content);
  }

  void EndComponent() override { stack_.pop_back(); }

  void Finish() {
    // The root's code uses its declared fields without looking: one the layout left empty is damage.
    for (size_t i = 0; i < fields_.size(); ++i)
      if (!assigned_[i]) throw EReadError(FormatText(libtexts::kComponentMissing, {fields_[i].FieldName}));
    for (TComponent* c : created_) c->Loaded();
    root_.Loaded();
  }

 private:
  const TFieldEntry* FindClass(const std::string& className) const {
    for (const TFieldEntry& f : fields_)
      if (className == f.ClassName) return &f;
    return nullptr;
  }

  TComponent& root_;
  const std::string& rootClassName_;
  const std::vector<TFieldEntry>& fields_;
  TLayoutContext& context_;
  std::vector<TComponent*> stack_;
  std::vector<TComponent*> created_;
  std::vector<bool> assigned_;
};

}  // namespace

void ReadLayout(const uint8_t* data, size_t size, TLayoutSink& sink) {
  TLayoutBytes in(data, size);
  in.ReadSignature();
  ReadComponent(in, sink, 0);
  // Bytes after the root belong to no component; a resource may be padded.
}

void LoadLayout(const uint8_t* data, size_t size, TComponent& root, const std::string& rootClassName,
                const std::vector<TFieldEntry>& fields, TLayoutContext& context) {
  TLoader loader(root, rootClassName, fields, context);
  ReadLayout(data, size, loader);
  loader.Finish();
}
