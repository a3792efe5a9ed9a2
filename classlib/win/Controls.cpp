/*
 * Keeps a tree of child windows in step with the place, text and colour stored in each control.
 * Values can be set before a window exists; Handle creates the window on first use, the parent's
 * before the child's, and from then on the window holds the text. SetBounds records a place
 * together with the parent's client size, and RealignControls works from that pair, not from the
 * last result, so repeated resizing does not add up to a drift. Layout values are stored first,
 * then scaled, and only then turned into windows.
 */
#include "win/Controls.h"

#include <algorithm>

#include "LibTexts.h"
#include "SysUtils.h"
#include "win/WindowSupport.h"

namespace {

constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which IsDialogMessage sends for keys

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  if (handle_ != nullptr) ::DestroyWindow(handle_);
  // Leaves the parent's list, which would otherwise keep a dangling pointer. If the parent was
  // destroyed first, parent_ is already null and nothing happens.
  SetParent(nullptr);
}

void TControl::SetParent(TWinControl* parent) {
  // Setting the same parent again must not move the control to the end of the list, because list
  // order decides control ids and the order among equal tab numbers.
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
  // Without a parent, or before its window exists, this is 0 by 0, which Resize and
  // RealignControls take as having no reference to anchor from.
  referenceClient_ = parent_ != nullptr ? parent_->ClientExtent() : TExtent{};
  ApplyBounds(bounds);
}

// Only the size in the reference changes; its place and client size stay, so the anchored place is
// worked out afresh for the new size.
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
  if (handle_ != nullptr)
    ::SetWindowTextA(handle_, text.c_str());
  else
    text_ = text;
  TextChanged();
}

TColor TControl::GetColor() const {
  // Climbs until an ancestor has a colour of its own or has no parent.
  if (parentColor_ && parent_ != nullptr) return parent_->GetColor();
  return color_;
}

void TControl::SetColor(TColor color) {
  color_ = color;
  // Ends the inheritance even if the colour equals the parent's.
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
  // The id follows the position in the parent's list at this moment: the third child gets 100 + 2
  // = 102.
  const int id = kFirstControlId +
                 static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
  HWND window = ::CreateWindowExA(params.ExStyle, params.WindowClass, text_.c_str(),
                                  params.Style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, bounds_.Left,
                                  bounds_.Top, bounds_.Width, bounds_.Height, parentWindow,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                  ::GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) throw Exception(FormatText(libtexts::kCreateWindowFailed, {GetName()}));
  // Set before HandleCreated runs, so that an override there already reaches the window through
  // GetText and SetText.
  handle_ = window;
  std::string().swap(text_);  // from now on the window's text is the only one
  if (HFONT font = parent_->FontHandle())
    ::SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  HandleCreated();
}

// Scales the stored values in place, so a second call would scale them again. The anchor reference
// is not touched; the form sets it from the scaled bounds afterwards.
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
  // Children without a window have a null handle, so a null argument would match the first of them
  // if it were not ruled out.
  for (TControl* c : controls_)
    if (c->handle_ == window && window != nullptr) return c;
  return nullptr;
}

std::vector<TWinControl*> TWinControl::TabStops() const {
  std::vector<TWinControl*> stops;
  for (TControl* c : controls_) {
    TWinControl* w = c->AsWinControl();
    if (w == nullptr || !w->tabStop_) continue;
    // A control without a window yet counts as a stop, since CreateChildHandles asks before the
    // windows exist. The style bit is read because IsWindowVisible would also fail while the
    // parent is hidden.
    if (w->handle_ != nullptr &&
        (!::IsWindowEnabled(w->handle_) || !(::GetWindowLongA(w->handle_, GWL_STYLE) & WS_VISIBLE)))
      continue;
    stops.push_back(w);
  }
  // Numbered ones first, in their order; unnumbered ones after them as created.
  std::stable_sort(stops.begin(), stops.end(), [](const TWinControl* a, const TWinControl* b) {
    // As unsigned, -1 becomes 4294967295 and sorts last: orders 2, -1, 0 come out as 0, 2, -1.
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

// Passes the question up to an ancestor that overrides it; with none the result is null and
// CreateHandle sends no font.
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
    // Placed without a known client size, so there are no distances to keep.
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
  // Handle leaves an existing window alone, so one created earlier keeps its place in the Z order.
  for (TControl* c : order) c->Handle();
}

// Clearing the handles of the whole subtree keeps ~TControl from destroying a window that is
// already gone.
void TWinControl::HandleDestroyed() {
  // The system destroys the children's windows with ours.
  for (TControl* c : controls_) c->HandleDestroyed();
  TControl::HandleDestroyed();
}
