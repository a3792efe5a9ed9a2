#include "win/StdCtrls.h"

#include "LayoutValues.h"
#include "win/Handles.h"

namespace {

void ChangeStyle(HWND window, DWORD remove, DWORD add) {
  if (window == nullptr) return;
  const DWORD style = static_cast<DWORD>(::GetWindowLongA(window, GWL_STYLE));
  ::SetWindowLongA(window, GWL_STYLE, static_cast<LONG>((style & ~remove) | add));
  ::InvalidateRect(window, nullptr, TRUE);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TLabel

TLabel::TCreateParams TLabel::CreateParams() const {
  // SS_LEFT wraps at word boundaries and clips at the lower edge; SS_LEFTNOWORDWRAP keeps each line whole.
  return {"STATIC", static_cast<DWORD>(SS_NOPREFIX | (wordWrap_ ? SS_LEFT : SS_LEFTNOWORDWRAP)), 0};
}

void TLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  AdjustSize();
}

void TLabel::SetWordWrap(bool value) {
  wordWrap_ = value;
  ChangeStyle(handle_, SS_TYPEMASK, wordWrap_ ? SS_LEFT : SS_LEFTNOWORDWRAP);
  AdjustSize();
}

void TLabel::AdjustSize() {
  if (!autoSize_ || handle_ == nullptr) return;
  TWindowDC window(handle_);
  if (!window.IsValid()) return;
  HDC dc = window.Get();
  TSelectedObject font(dc, GetParent() != nullptr ? GetParent()->FontHandle() : nullptr);
  const std::string text = GetText();
  RECT r = {0, 0, wordWrap_ ? bounds_.Width : 0, 0};
  TEXTMETRICA tm;
  int32_t width = 0;
  int32_t height = 0;
  if (text.empty()) {
    if (::GetTextMetricsA(dc, &tm)) height = tm.tmHeight;
    width = wordWrap_ ? bounds_.Width : 0;
  } else {
    ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0));
    width = wordWrap_ ? bounds_.Width : r.right - r.left;
    height = r.bottom - r.top;
  }
  font.Close();
  window.Close();
  Resize(width, height);
}

bool TLabel::SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                                  TLayoutContext& context) {
  if (name == "Caption")
    SetCaption(TextValue(value));
  else if (name == "AutoSize")
    autoSize_ = BoolValue(value);
  else if (name == "WordWrap")
    wordWrap_ = BoolValue(value);
  else
    return TControl::SetPublishedProperty(name, value, context);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// TEdit

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
  SetColor(clWindow);
}

TEdit::TCreateParams TEdit::CreateParams() const {
  return {"EDIT", static_cast<DWORD>(WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL | (readOnly_ ? ES_READONLY : 0)),
          WS_EX_CLIENTEDGE};
}

void TEdit::SetReadOnly(bool value) {
  readOnly_ = value;
  if (handle_ != nullptr) ::SendMessageA(handle_, EM_SETREADONLY, value, 0);
}

bool TEdit::SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                                 TLayoutContext& context) {
  if (name == "Text")
    SetText(TextValue(value));
  else if (name == "ReadOnly")
    SetReadOnly(BoolValue(value));
  else
    return TWinControl::SetPublishedProperty(name, value, context);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// TButton

TButton::TCreateParams TButton::CreateParams() const {
  return {"BUTTON", static_cast<DWORD>(WS_TABSTOP | BS_PUSHBUTTON), 0};
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

void TButton::Command(WORD code) {
  if (code == BN_CLICKED) Click();
}

bool TButton::SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                                   TLayoutContext& context) {
  if (name == "Caption") {
    SetCaption(TextValue(value));
  } else if (name == "OnClick") {
    OnClick = context.FindMethod(IdentValue(value));
  } else {
    return TWinControl::SetPublishedProperty(name, value, context);
  }
  return true;
}
