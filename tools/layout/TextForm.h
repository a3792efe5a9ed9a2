// The stored layout's text form, in the syntax that the component streams' own tools read and print:
//
//   object frmMain: TfrmMain         a component: name and class; "object TClass" when it has no name
//     Caption = 'Update f'#252'r'    string: ASCII in quotes ('' for a quote), any other byte as #nnn;
//                                    parts may be joined with +
//     Left = -324                    integer; the binary takes the smallest kind that holds it
//     Color = clBtnFace              identifier; True and False are the two booleans
//     Anchors = [akLeft, akTop]      set; [] is the empty set
//     DesignSize = (                 list, one value after another
//       432
//       189
//     )
//     TheData = {                    binary, hex digits (a byte's two digits stay together)
//       0C000000
//     }
//     object Label1: TLabel
//     end
//   end
//
// The text is ASCII and has no comments. Strings hold Windows-1252 bytes, so #nnn stops at 255. What the
// program's reader has no kind for (floating-point numbers, 64-bit integers, wide strings, nil,
// collections, inherited or inline components) is refused with the line it stands on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "LayoutFormat.h"
#include "SysUtils.h"

namespace layouttext {

// A mistake in the text form, or a tree that the text form cannot carry; the message names the line
// (when parsing) or the component and property (when printing).
class ETextError : public Exception {
 public:
  using Exception::Exception;
};

struct TTextProperty {
  std::string Name;  // Windows-1252
  TLayoutValue Value;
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

TParsedLayout ParseText(const std::string& text);

// Writes the binary stream of a tree. Raises EWriteError for what the binary cannot hold.
void WriteBinary(const TTextComponent& root, TStream& out);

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

// The text form of a tree. Unless `full`, a package prints as the empty place that compile fills
// (DataSize = 0, TheData = {}); either way it is reported through `packages`. Raises ETextError for
// what would not compile back to the same stream: a name that is no identifier, an identifier value
// that reads back as another kind, a long string short enough to read back as a short one.
std::string PrintText(const TTextComponent& root, std::vector<TPackageView>* packages, bool full);

// The text form of a binary stream held in memory. Raises EReadError and ETextError.
std::string DecompileLayout(const uint8_t* data, size_t size, std::vector<TPackageView>* packages, bool full);

}  // namespace layouttext
