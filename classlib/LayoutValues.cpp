/*
 * Turns stored layout values into the types that properties take. Each decoder checks the value's
 * kind before it touches a field and leaves through InvalidValue on a mismatch; names go through
 * the fixed tables of Named and SetValue.
 */
#include "LayoutValues.h"

#include "LibTexts.h"
#include "SysUtils.h"

void InvalidValue() {
  throw EReadError(libtexts::kInvalidPropertyValue);
}

int32_t IntValue(const TLayoutValue& v) {
  if (!v.IsInteger()) InvalidValue();
  return v.Int;
}

bool BoolValue(const TLayoutValue& v) {
  if (!v.IsBoolean()) InvalidValue();
  return v.Kind == TValueKind::True;
}

// The reference points into v, so it holds only while v lives unchanged.
const std::string& TextValue(const TLayoutValue& v) {
  if (!v.IsText()) InvalidValue();
  return v.Str;
}

const std::string& IdentValue(const TLayoutValue& v) {
  if (v.Kind != TValueKind::Ident) InvalidValue();
  return v.Str;
}

TColor ColorValue(const TLayoutValue& v) {
  static constexpr std::pair<const char*, TColor> kColors[] = {
      {"clBtnFace", clBtnFace}, {"clWindow", clWindow}, {"clWindowText", clWindowText}};
  return Named(IdentValue(v), kColors);
}

TAnchors AnchorsValue(const TLayoutValue& v) {
  static constexpr std::pair<const char*, uint32_t> kAnchors[] = {
      {"akLeft", akLeft}, {"akTop", akTop}, {"akRight", akRight}, {"akBottom", akBottom}};
  // A repeated name sets the same bit again; an empty set gives 0.
  return static_cast<TAnchors>(SetValue(v, kAnchors));
}
