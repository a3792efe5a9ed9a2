#include "win/Forms.h"

#include <algorithm>
#include <utility>

#include "LibTexts.h"
#include "SysUtils.h"
#include "win/ErrorBoundary.h"
#include "win/Handles.h"
#include "win/WindowSupport.h"

namespace {

int32_t QueryScreenDpi() {
  TWindowDC screen(nullptr);
  if (!screen.IsValid()) return 96;
  const int dpi = ::GetDeviceCaps(screen.Get(), LOGPIXELSY);
  return dpi > 0 ? dpi : 96;
}

static_assert(clBtnFace == (kSystemColorFlag | COLOR_BTNFACE) &&
                  clWindow == (kSystemColorFlag | COLOR_WINDOW) &&
                  clWindowText == (kSystemColorFlag | COLOR_WINDOWTEXT),
              "the layout's colour names are the system's colour indices");

COLORREF ColorToRGB(TColor color) {
  return (color & kSystemColorFlag) ? ::GetSysColor(static_cast<int>(color & 0xFF)) : color;
}

// System colour brushes belong to the system and are never deleted. Any other colour is drawn with the
// device context's own brush, which takes its colour per context and leaves no brush of ours to delete.
HBRUSH ColorBrush(HDC dc, TColor color) {
  if (color & kSystemColorFlag) return ::GetSysColorBrush(static_cast<int>(color & 0xFF));
  ::SetDCBrushColor(dc, color);
  return static_cast<HBRUSH>(::GetStockObject(DC_BRUSH));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TForm

class TForm::TContext : public TLayoutContext {
 public:
  explicit TContext(TForm& form) : form_(form) {}
  TNotifyEvent FindMethod(const std::string& name) override {
    for (const TMethodEntry& m : form_.class_.Methods) {
      if (name != m.Name) continue;
      TForm* form = &form_;
      auto invoke = m.Invoke;
      return [form, invoke](TObject* sender) { invoke(*form, sender); };
    }
    throw EReadError(FormatText(libtexts::kMethodNotFound, {name}));
  }

 private:
  TForm& form_;
};

TForm::TForm(TApplication* application, TFormClass formClass)
    : TWinControl(application),
      application_(application),
      windowless_(application != nullptr && application->Windowless()),
      class_(std::move(formClass)) {
  SetColor(clBtnFace);
  tabStop_ = false;
  // A windowless run asks the screen nothing: even that question would bring up the display.
  if (!windowless_) screenDpi_ = QueryScreenDpi();
}

TForm::~TForm() {
  destroying_ = true;
  // The font goes after the window, with the members.
  if (handle_ != nullptr) ::DestroyWindow(handle_);
}

void TForm::CreateFromResource() {
  std::string name = class_.ClassName;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  HMODULE module = ::GetModuleHandleA(nullptr);
  HRSRC info = ::FindResourceA(module, name.c_str(), reinterpret_cast<LPCSTR>(RT_RCDATA));
  HGLOBAL resource = info != nullptr ? ::LoadResource(module, info) : nullptr;
  const void* data = resource != nullptr ? ::LockResource(resource) : nullptr;
  if (data == nullptr) throw Exception(FormatText(libtexts::kResourceNotFound, {name}));
  CreateFromLayout(static_cast<const uint8_t*>(data), ::SizeofResource(module, info));
}

void TForm::CreateFromLayout(const uint8_t* data, size_t size) {
  TContext context(*this);
  LoadLayout(data, size, *this, class_.ClassName, class_.Fields, context);
  FinishLoading();
  try {
    if (OnCreate) OnCreate(this);
  } catch (...) {
    HandleAtBoundary();
  }
}

void TForm::FinishLoading() {
  ScaleDesigned(screenDpi_, designDpi_);
  for (TControl* c : controls_) c->ScaleDesigned(screenDpi_, designDpi_);
  for (TControl* c : controls_) {
    c->reference_ = c->bounds_;
    c->referenceClient_ = designSize_;
  }
  if (windowless_) return;
  Handle();
  if (!hasDesignSize_) {
    const TExtent client = ClientExtent();
    for (TControl* c : controls_) c->referenceClient_ = client;
  }
  CreateFont();
  CreateChildHandles();
  RealignControls();
}

void TForm::ScaleDesigned(int32_t dpi, int32_t designDpi) {
  // The form's place is a place on the screen, not part of the design; only its size scales.
  bounds_.Width = ScaleToDpi(bounds_.Width, dpi, designDpi);
  bounds_.Height = ScaleToDpi(bounds_.Height, dpi, designDpi);
  constraints_.MinWidth = ScaleToDpi(constraints_.MinWidth, dpi, designDpi);
  constraints_.MaxWidth = ScaleToDpi(constraints_.MaxWidth, dpi, designDpi);
  constraints_.MinHeight = ScaleToDpi(constraints_.MinHeight, dpi, designDpi);
  constraints_.MaxHeight = ScaleToDpi(constraints_.MaxHeight, dpi, designDpi);
  designSize_ = {ScaleToDpi(designSize_.Width, dpi, designDpi),
                 ScaleToDpi(designSize_.Height, dpi, designDpi)};
  fontHeight_ = ScaleToDpi(fontHeight_, dpi, designDpi);
}

void TForm::CreateFont() {
  if (font_.IsValid()) return;
  font_.Attach(::CreateFontA(fontHeight_, 0, 0, 0, fontBold_ ? FW_BOLD : FW_NORMAL, fontItalic_,
                             fontUnderline_, fontStrikeOut_, fontCharset_, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             fontName_.c_str()));
  if (!font_.IsValid()) throw Exception(FormatText(libtexts::kFontNotCreated, {fontName_}));
}

void TForm::MakeRoomForLabel(const TControl& label, TControl& field, int32_t designedGap) const {
  const int32_t labelRight = label.GetLeft() + label.GetWidth();
  const TBounds b = field.GetBounds();
  if (labelRight <= b.Left) return;
  const int32_t left = labelRight + ScaleToDpi(designedGap, screenDpi_, designDpi_);
  const int32_t right = b.Left + b.Width;
  field.SetBounds({left, b.Top, std::max(right - left, 0), b.Height});
}

TForm::TCreateParams TForm::CreateParams() const {
  return {class_.ClassName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0};
}

void TForm::CreateHandle() {
  if (windowGone_) return;  // a closed form stays closed
  if (windowless_) return;
  const TCreateParams params = CreateParams();
  RegisterWindowClass(params.WindowClass, &TWindowBinding::WndProc<TForm>, GetName());
  const TBounds b = Constrained(bounds_);
  HWND window = TWindowBinding::Create(*this, params.ExStyle, params.WindowClass, text_.c_str(), params.Style,
                                       b.Left, b.Top, b.Width, b.Height,
                                       application_ != nullptr ? application_->Handle() : nullptr);
  if (window == nullptr) throw Exception(FormatText(libtexts::kCreateWindowFailed, {GetName()}));
  handle_ = window;
  std::string().swap(text_);  // from now on the window's text is the only one
  RECT r;
  ::GetWindowRect(window, &r);
  bounds_ = {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void TForm::HandleDestroyed() {
  windowGone_ = true;
  lastFocus_ = nullptr;
  TWinControl::HandleDestroyed();
}

TBounds TForm::Constrained(TBounds b) const {
  const TSizeConstraints& c = constraints_;
  if (c.MinWidth > 0 && b.Width < c.MinWidth) b.Width = c.MinWidth;
  if (c.MaxWidth > 0 && b.Width > c.MaxWidth) b.Width = c.MaxWidth;
  if (c.MinHeight > 0 && b.Height < c.MinHeight) b.Height = c.MinHeight;
  if (c.MaxHeight > 0 && b.Height > c.MaxHeight) b.Height = c.MaxHeight;
  return b;
}

int32_t TForm::ClientWidth() {
  Handle();
  return ClientExtent().Width;
}

bool TForm::IsMainForm() const {
  return application_ != nullptr && application_->MainForm() == this;
}

void TForm::Show() {
  if (Handle() == nullptr) return;
  if (!::IsWindowVisible(handle_)) {
    try {
      if (OnShow) OnShow(this);
    } catch (...) {
      HandleAtBoundary();
    }
    if (handle_ == nullptr) return;  // OnShow closed the form
    if (!shown_ && position_ == TPosition::poScreenCenter) CentreOnScreen();
    shown_ = true;
  }
  ::ShowWindow(handle_, SW_SHOW);
  ::SetForegroundWindow(handle_);
  HWND focus = ::GetFocus();
  if (::GetActiveWindow() == handle_ && (focus == nullptr || focus == handle_)) FocusInside();
}

void TForm::CentreOnScreen() {
  RECT r;
  ::GetWindowRect(handle_, &r);
  const int32_t w = r.right - r.left;
  const int32_t h = r.bottom - r.top;
  const int32_t left = std::max<int32_t>(0, (::GetSystemMetrics(SM_CXSCREEN) - w) / 2);
  const int32_t top = std::max<int32_t>(0, (::GetSystemMetrics(SM_CYSCREEN) - h) / 2);
  ::SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Close() {
  if (handle_ != nullptr) ::DestroyWindow(handle_);
}

namespace {

// Queued and posted messages only: a plain PeekMessage would also answer messages that other threads
// send meanwhile, and so let them watch the run end and give input that is then dropped.
void DropQueuedInputOf(HWND window) noexcept {
  const UINT flags = PM_REMOVE | PM_QS_INPUT | PM_QS_POSTMESSAGE;
  static constexpr UINT kRanges[][2] = {
      {WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST}, {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};
  MSG m;
  for (const auto& range : kRanges)
    while (::PeekMessageA(&m, window, range[0], range[1], flags)) {
    }
}

BOOL CALLBACK DropQueuedInputOfChild(HWND window, LPARAM) noexcept {
  DropQueuedInputOf(window);
  return TRUE;
}

BOOL CALLBACK DropQueuedInputOfTopLevel(HWND window, LPARAM) noexcept {
  DropQueuedInputOf(window);
  ::EnumChildWindows(window, DropQueuedInputOfChild, 0);
  return TRUE;
}

}  // namespace

void TForm::DiscardQueuedInput() noexcept {
  // Every window of the thread, not only this form's: keys go to whichever window has the focus when
  // they are taken, and a click on the taskbar button during the run can give it to the application
  // window. Window by window, then whatever is left: under Wine a look that finds nothing lets the
  // driver hand over input it still holds, and real clicks of a run were seen to slip through one pass.
  ::EnumThreadWindows(::GetCurrentThreadId(), DropQueuedInputOfTopLevel, 0);
  DropQueuedInputOf(nullptr);
}

void TForm::FocusInside() {
  HWND target = nullptr;
  if (lastFocus_ != nullptr && ::IsWindow(lastFocus_) && ::IsChild(handle_, lastFocus_) &&
      ::IsWindowEnabled(lastFocus_) && (::GetWindowLongA(lastFocus_, GWL_STYLE) & WS_VISIBLE))
    target = lastFocus_;
  if (target == nullptr) {
    const std::vector<TWinControl*> stops = TabStops();
    if (!stops.empty()) target = stops.front()->handle_;
  }
  ::SetFocus(target != nullptr ? target : handle_);
}

bool TForm::SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                                 TLayoutContext& context) {
  if (name == "Caption") {
    SetCaption(TextValue(value));
  } else if (name == "Constraints.MinWidth") {
    constraints_.MinWidth = IntValue(value);
  } else if (name == "Constraints.MaxWidth") {
    constraints_.MaxWidth = IntValue(value);
  } else if (name == "Constraints.MinHeight") {
    constraints_.MinHeight = IntValue(value);
  } else if (name == "Constraints.MaxHeight") {
    constraints_.MaxHeight = IntValue(value);
  } else if (name == "Font.Name") {
    fontName_ = TextValue(value);
  } else if (name == "Font.Height") {
    fontHeight_ = IntValue(value);
  } else if (name == "Font.Charset") {
    static constexpr std::pair<const char*, BYTE> kCharsets[] = {{"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                                                 {"ANSI_CHARSET", ANSI_CHARSET}};
    fontCharset_ = Named(IdentValue(value), kCharsets);
  } else if (name == "Font.Color") {
    fontColor_ = ColorValue(value);
  } else if (name == "Font.Style") {
    enum : uint32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    static constexpr std::pair<const char*, uint32_t> kStyles[] = {{"fsBold", fsBold},
                                                                   {"fsItalic", fsItalic},
                                                                   {"fsUnderline", fsUnderline},
                                                                   {"fsStrikeOut", fsStrikeOut}};
    const uint32_t style = SetValue(value, kStyles);
    fontBold_ = (style & fsBold) != 0;
    fontItalic_ = (style & fsItalic) != 0;
    fontUnderline_ = (style & fsUnderline) != 0;
    fontStrikeOut_ = (style & fsStrikeOut) != 0;
  } else if (name == "Position") {
    static constexpr std::pair<const char*, TPosition> kPositions[] = {
        {"poDesigned", TPosition::poDesigned}, {"poScreenCenter", TPosition::poScreenCenter}};
    position_ = Named(IdentValue(value), kPositions);
  } else if (name == "OldCreateOrder") {
    BoolValue(value);  // checked, without effect: OnCreate always runs once the whole layout is read
  } else if (name == "OnCreate") {
    OnCreate = context.FindMethod(IdentValue(value));
  } else if (name == "OnShow") {
    OnShow = context.FindMethod(IdentValue(value));
  } else if (name == "DesignSize") {
    if (value.Kind != TValueKind::List || value.Items.size() != 2) InvalidValue();
    designSize_ = {IntValue(value.Items[0]), IntValue(value.Items[1])};
    hasDesignSize_ = true;
  } else if (name == "PixelsPerInch") {
    designDpi_ = IntValue(value);
    if (designDpi_ <= 0) InvalidValue();
  } else if (name == "TextHeight") {
    IntValue(value);  // checked, without effect: the font, not the design's line height, sizes the texts
  } else if (name == "Left" || name == "Top" || name == "Width" || name == "Height" || name == "Color") {
    return TControl::SetPublishedProperty(name, value, context);
  } else {
    return false;
  }
  return true;
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND window = handle_;
  // ~TForm destroys the window after the class derived from it has gone: its handlers, and the events
  // that would call into it, must not see the messages of that end.
  if (destroying_) {
    if (msg == WM_NCDESTROY) return WindowDestroyed(msg, wParam, lParam);
    return ::DefWindowProcA(window, msg, wParam, lParam);
  }
  for (const TMessageEntry& e : class_.Messages) {
    if (e.Msg != msg) continue;
    TMessage m{msg, wParam, lParam, 0};
    e.Invoke(*this, m);
    // A class may watch the window's end, but the form's own bookkeeping of it cannot be skipped.
    if (msg == WM_NCDESTROY) WindowDestroyed(msg, wParam, lParam);
    return m.Result;
  }
  switch (msg) {
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      const TSizeConstraints& c = constraints_;
      if (c.MinWidth > 0) info->ptMinTrackSize.x = c.MinWidth;
      if (c.MinHeight > 0) info->ptMinTrackSize.y = c.MinHeight;
      if (c.MaxWidth > 0) info->ptMaxTrackSize.x = info->ptMaxSize.x = c.MaxWidth;
      if (c.MaxHeight > 0) info->ptMaxTrackSize.y = info->ptMaxSize.y = c.MaxHeight;
      // A maximise from outside (the title-bar command is ignored below) leaves the window in place:
      // the position is relative to the work area.
      RECT r, work;
      if ((c.MaxWidth > 0 || c.MaxHeight > 0) && ::GetWindowRect(window, &r) &&
          ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0) && !::IsIconic(window) && !::IsZoomed(window))
        info->ptMaxPosition = {r.left - work.left, r.top - work.top};
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!(pos->flags & SWP_NOSIZE) && !::IsIconic(window)) {
        const TBounds b = Constrained({pos->x, pos->y, pos->cx, pos->cy});
        pos->cx = b.Width;
        pos->cy = b.Height;
      }
      break;
    }
    case WM_WINDOWPOSCHANGED: {
      RECT r;
      if (!::IsIconic(window) && ::GetWindowRect(window, &r))
        bounds_ = {r.left, r.top, r.right - r.left, r.bottom - r.top};
      break;
    }
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) RealignControls();
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE:
          return 0;  // the size is fixed; a maximised state would only freeze the window in place
        case SC_MINIMIZE:
          // The application window stands for the program on the taskbar; it is the one to minimise.
          if (IsMainForm()) {
            application_->Minimize();
            return 0;
          }
          break;
      }
      break;
    case WM_COMMAND:
      if (TControl* c = FindControl(reinterpret_cast<HWND>(lParam))) {
        c->Command(HIWORD(wParam));
        return 0;
      }
      return 0;  // IDOK and IDCANCEL from IsDialogMessage: no control answers to them
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      TControl* c = FindControl(reinterpret_cast<HWND>(lParam));
      if (c == nullptr) break;
      HDC dc = reinterpret_cast<HDC>(wParam);
      ::SetTextColor(dc, ColorToRGB(fontColor_));
      ::SetBkColor(dc, ColorToRGB(c->GetColor()));
      return reinterpret_cast<LRESULT>(ColorBrush(dc, c->GetColor()));
    }
    case WM_ERASEBKGND: {
      RECT r;
      ::GetClientRect(window, &r);
      HDC dc = reinterpret_cast<HDC>(wParam);
      ::FillRect(dc, &r, ColorBrush(dc, GetColor()));
      return 1;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(window, focus)) lastFocus_ = focus;
      } else if (!HIWORD(wParam)) {
        FocusInside();
      }
      return 0;
    case WM_SETFOCUS:
      FocusInside();
      return 0;
    case DM_GETDEFID: {
      // Enter presses the button that has the focus and nothing else: IsDialogMessage asks for the
      // default button and clicks the one named here.
      HWND focus = ::GetFocus();
      if (FindControl(focus) != nullptr &&
          (::SendMessageA(focus, WM_GETDLGCODE, 0, 0) & (DLGC_UNDEFPUSHBUTTON | DLGC_DEFPUSHBUTTON)))
        return MAKELRESULT(::GetDlgCtrlID(focus), DC_HASDEFID);
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND next = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                 : ::GetNextDlgTabItem(window, ::GetFocus(), wParam != 0);
      if (next != nullptr) ::SetFocus(next);
      return 0;
    }
    case WM_CLOSE:
      Close();
      return 0;
    case WM_DESTROY:
      if (IsMainForm()) application_->Terminate();
      break;
    case WM_NCDESTROY:
      return WindowDestroyed(msg, wParam, lParam);
  }
  return ::DefWindowProcA(window, msg, wParam, lParam);
}

LRESULT TForm::WindowDestroyed(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND window = handle_;
  const LRESULT r = ::DefWindowProcA(window, msg, wParam, lParam);
  ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  HandleDestroyed();
  return r;
}
