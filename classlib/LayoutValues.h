// Decoders of the values that a stored layout gives the form layer's properties: each takes a stored
// value and gives the property's value, or raises EReadError "Ungültiger Eigenschaftswert" when the
// stored kind or name does not fit. Portable: no Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "ControlLayout.h"
#include "LayoutFormat.h"

// A colour of the layout: only the system colours that layouts name (the top bit marks a system index).
using TColor = uint32_t;
inline constexpr TColor kSystemColorFlag = 0x80000000u;
// The indices are the system's COLOR_BTNFACE, COLOR_WINDOW and COLOR_WINDOWTEXT.
inline constexpr TColor clBtnFace = kSystemColorFlag | 15;
inline constexpr TColor clWindow = kSystemColorFlag | 5;
inline constexpr TColor clWindowText = kSystemColorFlag | 8;

[[noreturn]] void InvalidValue();

int32_t IntValue(const TLayoutValue& v);
bool BoolValue(const TLayoutValue& v);
const std::string& TextValue(const TLayoutValue& v);
const std::string& IdentValue(const TLayoutValue& v);
TColor ColorValue(const TLayoutValue& v);
TAnchors AnchorsValue(const TLayoutValue& v);

// The value of an identifier in a table of names; anything else is an invalid value.
template <class T, size_t N>
T Named(const std::string& name, const std::pair<const char*, T> (&table)[N]) {
  for (const auto& entry : table)
    if (name == entry.first) return entry.second;
  InvalidValue();
}

// The elements of a set, each a bit of the result.
template <size_t N>
uint32_t SetValue(const TLayoutValue& v, const std::pair<const char*, uint32_t> (&table)[N]) {
  if (v.Kind != TValueKind::Set) InvalidValue();
  uint32_t bits = 0;
  for (const std::string& e : v.Elements) bits |= Named(e, table);
  return bits;
}
