// The components that the main window's stored layout creates, each with its field and class, in
// one list: the window binds them to its members, and the layout's tests and fuzzer load the same
// layout with the same names. Portable: no Windows headers.
#pragma once

// X(field, class) for each field of the main window.
#define SEP_MAIN_WINDOW_FIELDS(X) \
  X(edtDirectory, TEdit)          \
  X(Label1, TLabel)               \
  X(btnRunUpdateOrClose, TButton) \
  X(lblUpdateInfo, TLabel)        \
  X(bnrydtPatch, TBinaryData)

struct TMainWindowField {
  const char* Field;
  const char* ClassName;
};

#define SEP_MAIN_WINDOW_FIELD_NAME(field, cls) {#field, #cls},
inline constexpr TMainWindowField kMainWindowFields[] = {SEP_MAIN_WINDOW_FIELDS(SEP_MAIN_WINDOW_FIELD_NAME)};
#undef SEP_MAIN_WINDOW_FIELD_NAME
