// Writes the binary component stream that ReadLayout reads. Portable: no Windows headers.
#pragma once

#include <string>
#include <vector>

#include "Classes.h"
#include "LayoutFormat.h"

// A sink that writes what it is told: reading a stream into it copies the stream. The calls must come in
// the walker's order (a component's properties before its children). Raises EWriteError for what would
// not read back as written: a name or short text that does not fit its length byte, an empty class name
// below the root, a property after the component's first child, nesting beyond kMaxLayoutDepth; and when
// the stream refuses bytes.
class TLayoutWriter : public TLayoutSink {
 public:
  explicit TLayoutWriter(TStream& out) : out_(out) {}

  // Writes the signature first when depth is 0.
  void BeginComponent(const std::string& className, const std::string& name, int depth) override;
  void Property(const std::string& name, const TLayoutValue& value) override;
  void EndComponent() override;

  // One value with its kind byte. Integers take the smallest kind that holds them; a String longer
  // than 255 bytes becomes an LString.
  static void WriteValue(TStream& out, const TLayoutValue& value);

 private:
  void CloseProperties();
  static void WriteValue(TStream& out, const TLayoutValue& value, int depth);

  TStream& out_;
  std::vector<bool> propertiesOpen_;  // one per open component
};
