/*
 * Wraps the system's STATIC, EDIT and BUTTON windows as form controls. CreateParams gives the
 * window class and styles, and SetPublishedProperty takes layout values by name, passing names it
 * does not know to the base class. The label does more: once its window exists, it puts its own
 * procedure in front of the system's, so that a text too tall can be painted from its end, and it
 * measures its text to size itself. Setters store their flag first, so a call made before the
 * window exists takes effect at creation.
 */
#include "win/StdCtrls.h"

#include "LayoutValues.h"
#include "win/ErrorBoundary.h"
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

TLabel::~TLabel() {
  // The window outlives this part of the object (the base destroys it): give it its own procedure back.
  if (handle_ != nullptr && systemProc_ != nullptr) {
    ::SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc_));
    ::SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
  }
}

void TLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  AdjustSize();
}

void TLabel::SetWordWrap(bool value) {
  wordWrap_ = value;
  // The SS_ types are values of one field, not separate bits, and SS_LEFT is 0: turning wrapping
  // on works only because the whole field is cleared first. SS_NOPREFIX lies outside the mask and
  // stays.
  ChangeStyle(handle_, SS_TYPEMASK, wordWrap_ ? SS_LEFT : SS_LEFTNOWORDWRAP);
  AdjustSize();
}

void TLabel::SetShowEnd(bool value) {
  showEnd_ = value;
  if (handle_ != nullptr) ::InvalidateRect(handle_, nullptr, TRUE);
}

void TLabel::HandleCreated() {
  // The system's static control draws from the top only; its paint is taken over, its class kept, so
  // that it stays a label for screen readers.
  ::SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The object pointer is stored before the swap because EndInViewProc finds the label only
  // through it.
  systemProc_ = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TLabel::EndInViewProc)));
  // Calls to AdjustSize before this point returned at once for want of a window, so the first
  // measuring happens here.
  AdjustSize();
}

void TLabel::HandleDestroyed() {
  systemProc_ = nullptr;
  TControl::HandleDestroyed();
}

LRESULT CALLBACK TLabel::EndInViewProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TLabel*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  const WNDPROC system = self != nullptr ? self->systemProc_ : nullptr;
  if (system == nullptr) return ::DefWindowProcA(window, msg, wParam, lParam);
  switch (msg) {
    case WM_PAINT:
      // The text is read and measured here, which allocates: nothing may leave a window procedure,
      // and a paint that failed must not come back at once, box after box.
      try {
        if (self->showEnd_ && self->Overflows()) {
          PAINTSTRUCT ps;
          if (HDC dc = ::BeginPaint(window, &ps)) {
            try {
              self->PaintEnd(dc);
            } catch (...) {
              ::EndPaint(window, &ps);
              // BeginPaint must be paired with EndPaint on this path too; the outer handler then
              // deals with the exception.
              throw;
            }
            ::EndPaint(window, &ps);
          }
          return 0;
        }
      } catch (...) {
        ::ValidateRect(window, nullptr);
        HandleAtBoundary();
        return 0;
      }
      break;
    // Here the caller supplies the DC in wParam, so there is no BeginPaint and no update region to
    // validate.
    case WM_PRINTCLIENT:
      try {
        if (self->showEnd_ && self->Overflows()) {
          self->PaintEnd(reinterpret_cast<HDC>(wParam));
          return 0;
        }
      } catch (...) {
        HandleAtBoundary();
        return 0;
      }
      break;
    case WM_SETTEXT: {
      // The system may draw the new text at once, from the top.
      const LRESULT result = ::CallWindowProcA(system, window, msg, wParam, lParam);
      if (self->showEnd_) ::InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    case WM_NCDESTROY:
      ::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(system));
      ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      // The destructor tests this field and then leaves the dead window alone. The local copy
      // still serves for the last call below.
      self->systemProc_ = nullptr;
      return ::CallWindowProcA(system, window, msg, wParam, lParam);
    default:
      break;
  }
  return ::CallWindowProcA(system, window, msg, wParam, lParam);
}

// DT_CALCRECT draws nothing and only sets the rectangle's size. The format is the one PaintEnd
// draws with, so lines break at the same places in both.
int32_t TLabel::TextHeight(HDC dc, const std::string& text, int32_t width) const {
  RECT measured = {0, 0, width, 0};
  ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &measured, DrawFormat() | DT_CALCRECT);
  return measured.bottom - measured.top;
}

bool TLabel::Overflows() const {
  TWindowDC window(handle_);
  // Without a DC the text counts as fitting, which leaves the painting to the system's procedure.
  if (!window.IsValid()) return false;
  TSelectedObject font(window.Get(), reinterpret_cast<HFONT>(::SendMessageA(handle_, WM_GETFONT, 0, 0)));
  RECT client;
  ::GetClientRect(handle_, &client);
  const std::string text = GetText();
  return !text.empty() && TextHeight(window.Get(), text, client.right) > client.bottom;
}

void TLabel::PaintEnd(HDC dc) {
  RECT client;
  ::GetClientRect(handle_, &client);
  const std::string text = GetText();
  TSelectedObject font(dc, reinterpret_cast<HFONT>(::SendMessageA(handle_, WM_GETFONT, 0, 0)));
  TEXTMETRICA tm;
  // The line height is a divisor below, so zero must not get past here.
  if (!::GetTextMetricsA(dc, &tm) || tm.tmHeight <= 0) return;
  // The colours and the brush that the parent gives, as for the system's own drawing.
  auto brush = reinterpret_cast<HBRUSH>(::SendMessageA(::GetParent(handle_), WM_CTLCOLORSTATIC,
                                                       reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(handle_)));
  ::FillRect(dc, &client, brush != nullptr ? brush : ::GetSysColorBrush(COLOR_BTNFACE));
  // Whole lines only: the last one ends on the last line boundary inside the label, and the text is
  // shifted up by whole lines, so no line is cut at either edge.
  const int32_t shown = client.bottom / tm.tmHeight * tm.tmHeight;
  // With a client height of 50 and lines of 16, shown is 48. Five lines measure 80, so the top is
  // -32: two lines fall above the label and the last three fill it. A label lower than one line
  // gives shown 0, and only the background appears.
  RECT r = {0, shown - TextHeight(dc, text, client.right), client.right, shown};
  // The clip and background mode are undone afterwards, since at WM_PRINTCLIENT the DC belongs to
  // the caller.
  const int saved = ::SaveDC(dc);
  ::IntersectClipRect(dc, 0, 0, client.right, shown);
  ::SetBkMode(dc, TRANSPARENT);
  ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DrawFormat());
  ::RestoreDC(dc, saved);
}

// With word wrap the width is kept and only the height follows the text: three lines of 16 in a
// width of 120 give 120 by 48. Without it both come from the text.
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
  // An empty label keeps the height of one line instead of collapsing to nothing.
  if (text.empty()) {
    if (::GetTextMetricsA(dc, &tm)) height = tm.tmHeight;
    width = wordWrap_ ? bounds_.Width : 0;
  } else {
    ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0));
    width = wordWrap_ ? bounds_.Width : r.right - r.left;
    height = r.bottom - r.top;
  }
  // Closed by hand, the font before its DC, so that neither is still held during Resize.
  font.Close();
  window.Close();
  Resize(width, height);
}

// AutoSize and WordWrap are only stored here; CreateParams and HandleCreated use them when the
// window is made.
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
  // An existing edit control changes this state only by message, not through its style bits.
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
  // Other notification codes have no effect.
  if (code == BN_CLICKED) Click();
}

bool TButton::SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                                   TLayoutContext& context) {
  if (name == "Caption") {
    SetCaption(TextValue(value));
  } else if (name == "OnClick") {
    // The layout holds a method's name, which the context resolves to the handler.
    OnClick = context.FindMethod(IdentValue(value));
  } else {
    return TWinControl::SetPublishedProperty(name, value, context);
  }
  return true;
}
