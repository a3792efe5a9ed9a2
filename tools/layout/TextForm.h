// The stored layout's text form: readable, diffable, UTF-8; the binary stream holds Windows-1252.
//
//   # comment to the end of the line
//   frmMain: TfrmMain {             component: name, class, then its properties, then its children
//     Caption = "Update ..."        string, UTF-8; escapes \\ \" \r \n \t and \xHH (one 1252 byte)
//     Text = long "..."             a long string of at most 255 bytes (longer ones are long anyway)
//     Left = -324                   integer; the binary takes the smallest kind that holds it
//     Color = clBtnFace             identifier; True and False are the two booleans
//     Odd = ident "True"            an identifier that could not be written bare
//     Anchors = [akLeft, akTop]     set; [] is the empty set
//     DesignSize = (432, 189)       list of values
//     Blob = {0A 0B 0C}             binary, hex bytes (any spacing, any number of lines)
//     DataSize = <package size>     the package's size, inserted by the compiler
//     TheData = <package record>    the package's record, inserted by the compiler
//     Label1: TLabel {
//     }
//   }
//
// Names of components, classes, properties and set elements are identifiers (letters, digits, "_",
// and "." after the first character) or, when they are not, quoted like strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "LayoutFormat.h"
#include "SysUtils.h"

namespace layouttext {

// The first line of every printed text form.
extern const char kHeader[];

// A mistake in the text form; the message (UTF-8) names the line and column.
class ETextError : public Exception {
 public:
  using Exception::Exception;
};

enum class TPlaceholder { None, PackageSize, PackageRecord };

struct TTextProperty {
  std::string Name;  // Windows-1252
  TLayoutValue Value;
  TPlaceholder Placeholder = TPlaceholder::None;
  int Line = 0;  // in the text; 0 when read from a binary
};

struct TTextComponent {
  std::string ClassName;
  std::string Name;
  std::vector<TTextProperty> Properties;
  std::vector<TTextComponent> Children;
  int Line = 0;
};

// A parsed text form. Binary values point into Storage, so keep the whole object while they are used.
struct TParsedLayout {
  TTextComponent Root;
  std::list<std::vector<uint8_t>> Storage;
};

TParsedLayout ParseText(const std::string& utf8);

// What stands in for the placeholders when a parsed layout is written.
struct TPackageValues {
  int32_t Size = 0;
  const uint8_t* Record = nullptr;  // the TheData content
  uint32_t RecordLength = 0;
};

// Writes the binary stream. Raises ETextError for a placeholder when `package` is null.
void WriteBinary(const TTextComponent& root, const TPackageValues* package, TStream& out);

// Reads a binary stream into the tree form; binary values point into `data`. Raises EReadError.
TTextComponent ReadTree(const uint8_t* data, size_t size);

// A package found while printing: a component whose DataSize equals TheData's count, and whose
// TheData is exactly that count and those bytes.
struct TPackageView {
  std::string Component;
  const uint8_t* Data = nullptr;
  uint32_t Size = 0;
};

// Recognises the package of one component, if it carries one.
bool FindPackage(const TTextComponent& component, TPackageView& view);

// The text form of a tree. Packages print as the two placeholders and are reported through `packages`;
// binary values longer than `summarizeAbove` print as a summary (size and SHA-256), which ParseText
// refuses.
std::string PrintText(const TTextComponent& root, std::vector<TPackageView>* packages,
                      size_t summarizeAbove = SIZE_MAX);

// The text form of a binary stream held in memory; keeps no state between calls. Raises EReadError.
std::string DecompileLayout(const uint8_t* data, size_t size, std::vector<TPackageView>* packages,
                            size_t summarizeAbove = SIZE_MAX);

}  // namespace layouttext
