// The standard controls of the form layer: label, single-line edit, push button. Each is a child
// window of the system's own class, so its text is the window text that screen readers read.
#pragma once

#include <string>

#include "win/Forms.h"

// A text of the form's font and colour that takes no focus. Prefix characters (&) are shown as they are.
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner) : TControl(owner) {}
  ~TLabel() override;

  std::string GetCaption() const { return GetText(); }
  void SetCaption(const std::string& caption) { SetText(caption); }
  // Sizes the label to its text whenever the text changes (on by default).
  void SetAutoSize(bool value);
  // Breaks lines at word boundaries within the label's width; text below its lower edge is cut off.
  bool GetWordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  // A text taller than the label shows its last lines, whole, rather than its first (a log whose
  // newest line matters most). The window text stays the whole text.
  void SetShowEnd(bool value);

  // Caption, AutoSize, WordWrap.
  bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                            TLayoutContext& context) override;

 protected:
  TCreateParams CreateParams() const override;
  void HandleCreated() override;
  void TextChanged() override { AdjustSize(); }
  void HandleDestroyed() override;

 private:
  static LRESULT CALLBACK EndInViewProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  UINT DrawFormat() const { return DT_LEFT | DT_NOPREFIX | DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0); }
  int32_t TextHeight(HDC dc, const std::string& text, int32_t width) const;
  // The text is taller than the label.
  bool Overflows() const;
  // Draws the text's last lines into `dc`.
  void PaintEnd(HDC dc);
  void AdjustSize();
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool showEnd_ = false;
  WNDPROC systemProc_ = nullptr;
};

// A single-line edit with a border; read-only, the user can still select and copy its text.
class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* owner);

  void SetReadOnly(bool value);

  // Text, ReadOnly.
  bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                            TLayoutContext& context) override;

 protected:
  TCreateParams CreateParams() const override;

 private:
  bool readOnly_ = false;
};

// A push button that is neither default nor cancel button: Enter and Space press it only while it has
// the focus.
class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* owner) : TWinControl(owner) {}

  std::string GetCaption() const { return GetText(); }
  void SetCaption(const std::string& caption) { SetText(caption); }
  // Runs OnClick, as a press does.
  void Click();

  TNotifyEvent OnClick;

  // Caption, OnClick.
  bool SetPublishedProperty(const std::string& name, const TLayoutValue& value,
                            TLayoutContext& context) override;

 protected:
  TCreateParams CreateParams() const override;
  void Command(WORD code) override;
};
