#include "win/Forms.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "LibTexts.h"
#include "SysUtils.h"

TApplication* Application = nullptr;

namespace {

constexpr char kApplicationWindowClass[] = "TApplication";
constexpr char kIconName[] = "MAINICON";
// Posted by the application window to itself: activation that arrived there belongs to the main form.
constexpr UINT kActivateMainForm = WM_APP + 1;
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which IsDialogMessage sends for keys

// The window that CreateWindowEx is making, until its first message binds it to its object. Messages
// arrive before WM_NCCREATE (WM_GETMINMAXINFO first), so lpCreateParams comes too late.
TForm* creatingForm = nullptr;
TApplication* creatingApplication = nullptr;

int32_t QueryScreenDpi() {
  HDC dc = ::GetDC(nullptr);
  if (dc == nullptr) return 96;
  const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
  ::ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

COLORREF ColorToRGB(TColor color) {
  return (color & kSystemColorFlag) ? ::GetSysColor(static_cast<int>(color & 0xFF)) : color;
}
// System colour brushes belong to the system and are never deleted.
HBRUSH ColorBrush(TColor color) {
  return ::GetSysColorBrush(static_cast<int>(color & 0xFF));
}

[[noreturn]] void InvalidValue() {
  throw EReadError(libtexts::kInvalidPropertyValue);
}

int32_t IntValue(const TLayoutValue& v) {
  if (!v.IsInteger()) InvalidValue();
  return v.Int;
}
const std::string& TextValue(const TLayoutValue& v) {
  if (!v.IsText()) InvalidValue();
  return v.Str;
}
const std::string& IdentValue(const TLayoutValue& v) {
  if (v.Kind != TValueKind::Ident) InvalidValue();
  return v.Str;
}
bool BoolValue(const TLayoutValue& v) {
  if (!v.IsBoolean()) InvalidValue();
  return v.Kind == TValueKind::True;
}
// The value of an identifier in a table of names; anything else is an invalid value.
template <class T, size_t N>
T Named(const std::string& name, const std::pair<const char*, T> (&table)[N]) {
  for (const auto& entry : table)
    if (name == entry.first) return entry.second;
  InvalidValue();
}

TColor ColorValue(const TLayoutValue& v) {
  static constexpr std::pair<const char*, TColor> kColors[] = {
      {"clBtnFace", clBtnFace}, {"clWindow", clWindow}, {"clWindowText", clWindowText}};
  return Named(IdentValue(v), kColors);
}

// The elements of a set, each a bit of the result.
template <size_t N>
uint32_t SetValue(const TLayoutValue& v, const std::pair<const char*, uint32_t> (&table)[N]) {
  if (v.Kind != TValueKind::Set) InvalidValue();
  uint32_t bits = 0;
  for (const std::string& e : v.Elements) bits |= Named(e, table);
  return bits;
}

TAnchors AnchorsValue(const TLayoutValue& v) {
  static constexpr std::pair<const char*, uint32_t> kAnchors[] = {
      {"akLeft", akLeft}, {"akTop", akTop}, {"akRight", akRight}, {"akBottom", akBottom}};
  return static_cast<TAnchors>(SetValue(v, kAnchors));
}

std::string WindowText(HWND window) {
  const int length = ::GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int got = ::GetWindowTextA(window, &text[0], length + 1);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

std::string ModuleBaseName() {
  char path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path, n < MAX_PATH ? n : 0);
  const size_t slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// Handles what escaped a handler at a window procedure's boundary; nothing leaves it.
void HandleAtBoundary() noexcept {
  try {
    if (Application != nullptr) {
      Application->HandleException();
    } else {
      const std::string text = ErrorBoxText(CurrentExceptionMessage());
      ::MessageBoxA(nullptr, text.c_str(), "", MB_OK | MB_ICONERROR);
    }
  } catch (...) {
    // Not even the box could be shown (no memory for its text); the loop goes on regardless.
  }
}

// While it lives, the thread's other visible and enabled top-level windows take no input, so that a box
// owned by the application window is modal for the whole program. The owner itself is left to the box:
// Windows activates the owner when the box closes, which fails if the owner is still disabled then.
class TTaskWindowsDisabled {
 public:
  explicit TTaskWindowsDisabled(HWND owner) : owner_(owner) {
    ::EnumThreadWindows(::GetCurrentThreadId(), Collect, reinterpret_cast<LPARAM>(this));
    for (HWND w : windows_) ::EnableWindow(w, FALSE);
  }
  TTaskWindowsDisabled(const TTaskWindowsDisabled&) = delete;
  TTaskWindowsDisabled& operator=(const TTaskWindowsDisabled&) = delete;
  ~TTaskWindowsDisabled() {
    for (HWND w : windows_) ::EnableWindow(w, TRUE);
  }

 private:
  static BOOL CALLBACK Collect(HWND window, LPARAM param) {
    auto* self = reinterpret_cast<TTaskWindowsDisabled*>(param);
    if (window == self->owner_ || !::IsWindowVisible(window) || !::IsWindowEnabled(window)) return TRUE;
    try {
      self->windows_.push_back(window);
    } catch (...) {
      return FALSE;  // no memory: fewer windows disabled, nothing thrown through the system
    }
    return TRUE;
  }

  HWND owner_;
  std::vector<HWND> windows_;
};

}  // namespace

std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::bad_alloc&) {
    return libtexts::kOutOfMemory;
  } catch (...) {
    return libtexts::kUnexpectedError;
  }
}

void ShowFatalError(const std::string& message) {
  ::MessageBoxA(nullptr, message.c_str(), libtexts::kApplicationErrorCaption, MB_OK | MB_ICONERROR);
}

// ---------------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  if (handle_ != nullptr) ::DestroyWindow(handle_);
  SetParent(nullptr);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_ != nullptr) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  parent_ = parent;
  if (parent_ != nullptr) parent_->controls_.push_back(this);
}

void TControl::SetLeft(int32_t value) {
  SetBounds({value, bounds_.Top, bounds_.Width, bounds_.Height});
}
void TControl::SetTop(int32_t value) {
  SetBounds({bounds_.Left, value, bounds_.Width, bounds_.Height});
}
void TControl::SetWidth(int32_t value) {
  SetBounds({bounds_.Left, bounds_.Top, value, bounds_.Height});
}
void TControl::SetHeight(int32_t value) {
  SetBounds({bounds_.Left, bounds_.Top, bounds_.Width, value});
}

void TControl::SetBounds(const TBounds& bounds) {
  reference_ = bounds;
  referenceClient_ = parent_ != nullptr ? parent_->ClientExtent() : TExtent{};
  ApplyBounds(bounds);
}

void TControl::Resize(int32_t width, int32_t height) {
  reference_.Width = width;
  reference_.Height = height;
  const bool anchored = parent_ != nullptr && parent_->handle_ != nullptr &&
                        (referenceClient_.Width != 0 || referenceClient_.Height != 0);
  ApplyBounds(anchored ? AnchoredBounds(reference_, referenceClient_, parent_->ClientExtent(), anchors_)
                       : TBounds{bounds_.Left, bounds_.Top, width, height});
}

void TControl::ApplyBounds(const TBounds& bounds) {
  bounds_ = bounds;
  if (handle_ != nullptr)
    ::SetWindowPos(handle_, nullptr, bounds.Left, bounds.Top, bounds.Width, bounds.Height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string TControl::GetText() const {
  return handle_ != nullptr ? WindowText(handle_) : text_;
}

void TControl::SetText(const std::string& text) {
  text_ = text;
  if (handle_ != nullptr) ::SetWindowTextA(handle_, text.c_str());
  TextChanged();
}

TColor TControl::GetColor() const {
  if (parentColor_ && parent_ != nullptr) return parent_->GetColor();
  return color_;
}

void TControl::SetColor(TColor color) {
  color_ = color;
  parentColor_ = false;
  if (handle_ != nullptr) ::InvalidateRect(handle_, nullptr, TRUE);
}

HWND TControl::Handle() {
  if (handle_ == nullptr) CreateHandle();
  return handle_;
}

void TControl::CreateHandle() {
  if (parent_ == nullptr) throw Exception(FormatText(libtexts::kNoParentWindow, {GetName()}));
  HWND parentWindow = parent_->Handle();
  if (parentWindow == nullptr) return;  // the parent's window has been closed for good
  const TCreateParams params = CreateParams();
  const auto& siblings = parent_->controls_;
  const int id = kFirstControlId +
                 static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
  HWND window = ::CreateWindowExA(params.ExStyle, params.WindowClass, text_.c_str(),
                                  params.Style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, bounds_.Left,
                                  bounds_.Top, bounds_.Width, bounds_.Height, parentWindow,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  ::GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) throw Exception(FormatText(libtexts::kCreateWindowFailed, {GetName()}));
  handle_ = window;
  if (HFONT font = parent_->FontHandle())
    ::SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  HandleCreated();
}

void TControl::ScaleDesigned(int32_t dpi, int32_t designDpi) {
  bounds_ = {ScaleToDpi(bounds_.Left, dpi, designDpi), ScaleToDpi(bounds_.Top, dpi, designDpi),
             ScaleToDpi(bounds_.Width, dpi, designDpi), ScaleToDpi(bounds_.Height, dpi, designDpi)};
}

bool TControl::SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                                    TLayoutContext& context) {
  // While a layout is read there is no window yet: the designed values are kept as they are and scaled
  // once the whole layout (with its resolution) is known.
  if (name == "Left")
    bounds_.Left = IntValue(value);
  else if (name == "Top")
    bounds_.Top = IntValue(value);
  else if (name == "Width")
    bounds_.Width = IntValue(value);
  else if (name == "Height")
    bounds_.Height = IntValue(value);
  else if (name == "Anchors")
    anchors_ = AnchorsValue(value);
  else if (name == "Color")
    SetColor(ColorValue(value));
  else
    return TComponent::SetPublishedProperty(name, value, context);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // The children are destroyed later by their owner; they must not reach back into this object then.
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
}

TControl* TWinControl::FindControl(HWND window) const {
  for (TControl* c : controls_)
    if (c->handle_ == window && window != nullptr) return c;
  return nullptr;
}

std::vector<TWinControl*> TWinControl::TabStops() const {
  std::vector<TWinControl*> stops;
  for (TControl* c : controls_) {
    auto* w = dynamic_cast<TWinControl*>(c);
    if (w == nullptr || !w->tabStop_) continue;
    if (w->handle_ != nullptr &&
        (!::IsWindowEnabled(w->handle_) || !(::GetWindowLongA(w->handle_, GWL_STYLE) & WS_VISIBLE)))
      continue;
    stops.push_back(w);
  }
  // Numbered ones first, in their order; unnumbered ones after them as created.
  std::stable_sort(stops.begin(), stops.end(), [](const TWinControl* a, const TWinControl* b) {
    const uint32_t ka = static_cast<uint32_t>(a->tabOrder_), kb = static_cast<uint32_t>(b->tabOrder_);
    return ka < kb;
  });
  return stops;
}

TExtent TWinControl::ClientExtent() const {
  if (handle_ == nullptr) return {};
  RECT r;
  ::GetClientRect(handle_, &r);
  return {r.right - r.left, r.bottom - r.top};
}

HFONT TWinControl::FontHandle() const {
  return GetParent() != nullptr ? GetParent()->FontHandle() : nullptr;
}

bool TWinControl::SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                                       TLayoutContext& context) {
  if (name == "TabOrder") {
    tabOrder_ = IntValue(value);
    return true;
  }
  return TControl::SetPublishedProperty(name, value, context);
}

void TWinControl::RealignControls() {
  if (handle_ == nullptr) return;
  const TExtent client = ClientExtent();
  for (TControl* c : controls_) {
    if (c->referenceClient_.Width == 0 && c->referenceClient_.Height == 0) continue;
    c->ApplyBounds(AnchoredBounds(c->reference_, c->referenceClient_, client, c->anchors_));
  }
}

void TWinControl::CreateChildHandles() {
  // Creation order is the children's Z order, which is the order that Tab walks: tab stops first.
  std::vector<TControl*> order;
  for (TWinControl* w : TabStops()) order.push_back(w);
  for (TControl* c : controls_)
    if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
  for (TControl* c : order) c->Handle();
}

void TWinControl::HandleDestroyed() {
  // The system destroys the children's windows with ours.
  for (TControl* c : controls_) c->HandleDestroyed();
  TControl::HandleDestroyed();
}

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

TForm::TForm(TComponent* owner, TFormClass formClass) : TWinControl(owner), class_(std::move(formClass)) {
  SetColor(clBtnFace);
  tabStop_ = false;
  screenDpi_ = QueryScreenDpi();
}

TForm::~TForm() {
  destroying_ = true;
  if (handle_ != nullptr) ::DestroyWindow(handle_);
  if (font_ != nullptr) ::DeleteObject(font_);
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
  if (font_ != nullptr) return;
  font_ = ::CreateFontA(fontHeight_, 0, 0, 0, fontBold_ ? FW_BOLD : FW_NORMAL, fontItalic_, fontUnderline_,
                        fontStrikeOut_, fontCharset_, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, fontName_.c_str());
  if (font_ == nullptr) throw Exception(FormatText(libtexts::kFontNotCreated, {fontName_}));
}

TForm::TCreateParams TForm::CreateParams() const {
  return {class_.ClassName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0};
}

void TForm::CreateHandle() {
  if (windowGone_) return;  // a closed form stays closed
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  const TCreateParams params = CreateParams();
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  if (!::GetClassInfoExA(instance, params.WindowClass, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = StaticWndProc;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconA(instance, kIconName);
    wc.hIconSm =
        static_cast<HICON>(::LoadImageA(instance, kIconName, IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                        ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    wc.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = params.WindowClass;
    if (!::RegisterClassExA(&wc)) throw Exception(FormatText(libtexts::kCreateWindowFailed, {GetName()}));
  }
  const TBounds b = Constrained(bounds_);
  creatingForm = this;
  HWND window = ::CreateWindowExA(
      params.ExStyle, params.WindowClass, text_.c_str(), params.Style, b.Left, b.Top, b.Width, b.Height,
      Application != nullptr ? Application->Handle() : nullptr, nullptr, instance, nullptr);
  creatingForm = nullptr;
  if (window == nullptr) throw Exception(FormatText(libtexts::kCreateWindowFailed, {GetName()}));
  handle_ = window;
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

int32_t TForm::ClientHeight() {
  Handle();
  return ClientExtent().Height;
}

bool TForm::Showing() const {
  return handle_ != nullptr && ::IsWindowVisible(handle_);
}

bool TForm::IsMainForm() const {
  return Application != nullptr && Application->MainForm() == this;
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

void TForm::DiscardQueuedInput() {
  if (handle_ == nullptr) return;
  std::vector<HWND> windows{handle_};
  for (TControl* c : controls_)
    if (c->handle_ != nullptr) windows.push_back(c->handle_);
  // Queued and posted messages only: a plain PeekMessage would also answer messages that other
  // threads send meanwhile, and so let them watch the run end and give input that is then dropped.
  const UINT flags = PM_REMOVE | PM_QS_INPUT | PM_QS_POSTMESSAGE;
  const UINT ranges[][2] = {
      {WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST}, {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};
  MSG m;
  for (HWND w : windows)
    for (const auto& range : ranges)
      while (::PeekMessageA(&m, w, range[0], range[1], flags)) {
      }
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
    oldCreateOrder_ = BoolValue(value);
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
    textHeight_ = IntValue(value);
  } else if (name == "Left" || name == "Top" || name == "Width" || name == "Height" || name == "Color") {
    return TControl::SetPublishedProperty(name, value, context);
  } else {
    return false;
  }
  return true;
}

LRESULT CALLBACK TForm::StaticWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TForm*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr && creatingForm != nullptr) {
    self = creatingForm;
    creatingForm = nullptr;
    self->handle_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (self == nullptr) return ::DefWindowProcA(window, msg, wParam, lParam);
  try {
    return self->WndProc(msg, wParam, lParam);
  } catch (...) {
    HandleAtBoundary();
    return 0;
  }
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND window = handle_;
  for (const TMessageEntry& e : class_.Messages) {
    if (e.Msg != msg) continue;
    TMessage m{msg, wParam, lParam, 0};
    e.Invoke(*this, m);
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
            Application->Minimize();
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
      return reinterpret_cast<LRESULT>(ColorBrush(c->GetColor()));
    }
    case WM_ERASEBKGND: {
      RECT r;
      ::GetClientRect(window, &r);
      ::FillRect(reinterpret_cast<HDC>(wParam), &r, ColorBrush(GetColor()));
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
      if (IsMainForm() && !destroying_) Application->Terminate();
      break;
    case WM_NCDESTROY: {
      const LRESULT r = ::DefWindowProcA(window, msg, wParam, lParam);
      ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      HandleDestroyed();
      return r;
    }
  }
  return ::DefWindowProcA(window, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------------
// TApplication

TApplication::TApplication() : TComponent(nullptr) {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  icon_ = ::LoadIconA(instance, kIconName);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  if (!::GetClassInfoExA(instance, kApplicationWindowClass, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = StaticWndProc;
    wc.hInstance = instance;
    wc.hIcon = icon_;
    wc.hIconSm =
        static_cast<HICON>(::LoadImageA(instance, kIconName, IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                        ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    wc.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = kApplicationWindowClass;
    ::RegisterClassExA(&wc);
  }
  // No size: the window is never seen itself, yet being visible it has the taskbar button, which
  // shows its text and icon. At the screen's centre, so that minimising animates from there.
  const std::string title = ModuleBaseName();
  creatingApplication = this;
  handle_ = ::CreateWindowExA(0, kApplicationWindowClass, title.c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                              ::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                              nullptr, nullptr, instance, nullptr);
  creatingApplication = nullptr;
  if (handle_ == nullptr)
    throw Exception(FormatText(libtexts::kCreateWindowFailed, {kApplicationWindowClass}));
  // The taskbar's menu for the program: no sizing or maximising of a window that has no size.
  if (HMENU menu = ::GetSystemMenu(handle_, FALSE)) {
    ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  }
  Application = this;
}

TApplication::~TApplication() {
  // Forms first, while the window that owns theirs still exists.
  while (ComponentCount() > 0) delete GetComponent(ComponentCount() - 1);
  mainForm_ = nullptr;
  if (handle_ != nullptr) ::DestroyWindow(handle_);
  if (Application == this) Application = nullptr;
}

std::string TApplication::GetTitle() const {
  return WindowText(handle_);
}

void TApplication::SetTitle(const std::string& title) {
  ::SetWindowTextA(handle_, title.c_str());
}

void TApplication::Run() {
  if (mainForm_ != nullptr && mainForm_->Handle() != nullptr) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    ::GetStartupInfoA(&si);
    const WORD show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWNORMAL;
    if (show == SW_SHOWMINIMIZED || show == SW_MINIMIZE || show == SW_SHOWMINNOACTIVE) {
      // The main form waits, unshown, for the first restore of the application window.
      ::ShowWindow(handle_, SW_SHOWMINNOACTIVE);
    } else {
      // Not SW_SHOWNORMAL: Windows would replace a first SW_SHOWNORMAL by the starter's show command.
      ::ShowWindow(handle_, SW_SHOWNOACTIVATE);
      mainForm_->Show();
    }
  }
  MSG msg;
  while (!terminated_) {
    const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    Dispatch(msg);
  }
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      continue;
    }
    Dispatch(msg);
  }
}

void TApplication::Dispatch(MSG& msg) {
  // Tab, Enter and Escape as in a dialog, for the main form's keys only.
  HWND form = mainForm_ != nullptr ? mainForm_->handle_ : nullptr;
  if (form != nullptr && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST &&
      (msg.hwnd == form || ::IsChild(form, msg.hwnd)) && ::IsDialogMessageA(form, &msg))
    return;
  ::TranslateMessage(&msg);
  ::DispatchMessageA(&msg);
}

void TApplication::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  ::PostQuitMessage(0);
}

void TApplication::HandleException() {
  ShowException(CurrentExceptionMessage());
}

void TApplication::ShowException(const std::string& message) {
  if (OnException != nullptr) {
    OnException(message);
    return;
  }
  const std::string text = ErrorBoxText(message);
  const std::string caption = GetTitle();
  TTaskWindowsDisabled modal(handle_);
  ::MessageBoxA(handle_, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

void TApplication::Minimize() {
  ::ShowWindow(handle_, SW_MINIMIZE);
}

void TApplication::Restore() {
  ::ShowWindow(handle_, SW_RESTORE);
}

void TApplication::AfterRestore() {
  if (mainForm_ == nullptr || mainForm_->handle_ == nullptr) return;
  if (!mainForm_->shown_) {
    mainForm_->Show();
  } else if (mainHiddenByMinimize_) {
    ::ShowWindow(mainForm_->handle_, SW_SHOW);
    ::SetForegroundWindow(mainForm_->handle_);
  }
  mainHiddenByMinimize_ = false;
}

LRESULT CALLBACK TApplication::StaticWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TApplication*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr && creatingApplication != nullptr) {
    self = creatingApplication;
    creatingApplication = nullptr;
    self->handle_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (self == nullptr) return ::DefWindowProcA(window, msg, wParam, lParam);
  try {
    return self->WndProc(msg, wParam, lParam);
  } catch (...) {
    HandleAtBoundary();
    return 0;
  }
}

LRESULT TApplication::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND form = mainForm_ != nullptr ? mainForm_->handle_ : nullptr;
  switch (msg) {
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED && !iconic_) {
        iconic_ = true;
        if (form != nullptr && ::IsWindowVisible(form)) {
          ::ShowWindow(form, SW_HIDE);
          mainHiddenByMinimize_ = true;
        }
      } else if (wParam == SIZE_RESTORED && iconic_) {
        iconic_ = false;
        AfterRestore();
      }
      return 0;
    case WM_ACTIVATE:
      // The window has no size; whoever activates it (the taskbar, Alt+Tab, a closed box) means the form.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) ::PostMessageA(handle_, kActivateMainForm, 0, 0);
      break;
    case kActivateMainForm:
      if (form != nullptr && ::GetActiveWindow() == handle_ && ::IsWindowVisible(form) &&
          ::IsWindowEnabled(form))
        ::SetActiveWindow(form);
      return 0;
    case WM_CLOSE:
      // From the taskbar: closing the program is closing its main form, shown or not.
      if (form != nullptr)
        mainForm_->Close();
      else
        Terminate();
      return 0;
    case WM_NCDESTROY: {
      const LRESULT r = ::DefWindowProcA(handle_, msg, wParam, lParam);
      ::SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
      handle_ = nullptr;
      return r;
    }
  }
  return ::DefWindowProcA(handle_, msg, wParam, lParam);
}
