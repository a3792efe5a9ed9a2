// The stored layout of a window: the binary component stream, read value by value.
// Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"

enum class TValueKind : uint8_t {
  Null = 0,  // end of a list
  List = 1,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  String = 6,  // length byte, then Windows-1252 bytes
  Ident = 7,
  False = 8,
  True = 9,
  Binary = 10,   // 4-byte little-endian length, then the bytes
  Set = 11,      // short strings closed by an empty one
  LString = 12,  // 4-byte little-endian length, then the bytes
};

// One stored value. Binary data is a view into the stream being read, never a copy.
struct TLayoutValue {
  TValueKind Kind = TValueKind::Null;
  int32_t Int = 0;                    // Int8, Int16, Int32
  std::string Str;                    // String, LString, Ident
  std::vector<std::string> Elements;  // Set
  std::vector<TLayoutValue> Items;    // List
  const uint8_t* Data = nullptr;      // Binary
  uint32_t DataLength = 0;

  bool IsInteger() const {
    return Kind == TValueKind::Int8 || Kind == TValueKind::Int16 || Kind == TValueKind::Int32;
  }
  bool IsBoolean() const { return Kind == TValueKind::False || Kind == TValueKind::True; }
  bool IsText() const { return Kind == TValueKind::String || Kind == TValueKind::LString; }
};

// What the reader reports as it walks a stream, in stored order.
class TLayoutSink {
 public:
  virtual ~TLayoutSink() = default;
  // depth 0 is the root component.
  virtual void BeginComponent(const std::string& className, const std::string& name, int depth) = 0;
  virtual void Property(const std::string& name, const TLayoutValue& value) = 0;
  virtual void EndComponent() = 0;
};

// How deep components and list values may nest; a stream that nests deeper is malformed.
inline constexpr int kMaxLayoutDepth = 32;

// Walks a whole stream: signature "TPF0", then the root component. Raises EReadError on anything
// malformed ("Stream-Lesefehler" for a value cut short or a length past the end, "Ungültiges
// Stream-Format" for a bad signature, an unknown value kind or nesting beyond kMaxLayoutDepth) and
// never reads past `size`. Bytes after the root component are ignored. Keeps no state of its own, so
// it may run on any thread and on any input.
void ReadLayout(const uint8_t* data, size_t size, TLayoutSink& sink);

// Resolves event handler names while a layout is applied to live components.
class TLayoutContext {
 public:
  virtual ~TLayoutContext() = default;
  // The root's handler of that name; raises EClassNotFound-like EReadError when there is none.
  virtual TNotifyEvent FindMethod(const std::string& name) = 0;
};

// How the root (a window) creates the components its layout names: one entry per declared field.
// The loader creates a stored component through the entry whose ClassName matches the stored class
// name (any entry of that class will do), sets its name, and then stores it through Assign of the
// entry whose FieldName equals the stored name (when there is one; its class must match too).
struct TFieldEntry {
  const char* FieldName;
  const char* ClassName;
  // Creates the component with the root as owner (and as parent, for a control).
  TComponent* (*Create)(TComponent& root);
  // Stores the created component into the root's field.
  void (*Assign)(TComponent& root, TComponent* component);
};

// Applies a stored layout to `root` and creates its components through `fields`, in stored order:
// published properties through SetPublishedProperty, the rest through DefineProperties (binary only,
// handed over as a stream of exactly the value's bytes); then Loaded on every created component and the root.
// A field that no stored component filled raises EReadError naming it, before any Loaded.
void LoadLayout(const uint8_t* data, size_t size, TComponent& root, const std::string& rootClassName,
                const std::vector<TFieldEntry>& fields, TLayoutContext& context);
