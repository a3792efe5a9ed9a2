// The application object: a hidden window of its own that stands for the program on the taskbar, the
// message loop, and the two error boxes.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "Classes.h"

class TForm;

// The application: a hidden window of its own that carries the title and the icon, owns the main
// form and stands for the program on the taskbar; the message loop; the standard error box. It and its
// forms know each other through public members only.
//
// A windowless application is one for a run that nobody watches: its forms load their layouts and keep
// their texts and places, but neither it nor they ever create a window.
class TApplication : public TComponent {
 public:
  explicit TApplication(bool windowless = false);
  ~TApplication() override;

  bool Windowless() const { return windowless_; }

  void Initialize() {}
  // Creates a form of class T (constructed from a TApplication*) owned by the application; the first
  // becomes the main form. `reference` points to the form from before its OnCreate on; an error in its
  // layout leaves by exception.
  template <class T>
  void CreateForm(T*& reference);
  // Shows the main form (not at a minimised start: then at the first restore) and runs the loop until
  // Terminate.
  void Run();
  // Handles the messages that are waiting, as the loop does, and returns when there are none.
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }

  HWND Handle() const { return handle_; }
  TForm* MainForm() const { return mainForm_; }
  std::string GetTitle() const;
  void SetTitle(const std::string& title);

  // Inside a catch block: shows the error being handled in the standard error box.
  void HandleException();
  // The standard error box: owned by the application window, caption the title, text ErrorBoxText;
  // or, where OnException is set, that handler instead of the box.
  void ShowException(const std::string& message);
  // For a run that nobody watches: takes what the box would have shown. It must not throw.
  void (*OnException)(const std::string& message) = nullptr;

  void Minimize();
  void Restore();

 private:
  friend class TWindowBinding;
  LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
  void Dispatch(MSG& msg);
  void AfterRestore();
  // The main form's window if it has one; never creates it.
  HWND MainFormWindow() const;

  HWND handle_ = nullptr;
  bool windowless_ = false;
  std::string title_;  // a windowless application's title
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool iconic_ = false;
  bool mainHiddenByMinimize_ = false;
};

// The one application object of the program, or null. While it exists, an error stopped at a window
// procedure's or a callback's boundary (HandleAtBoundary) goes to its ShowException.
extern TApplication* Application;

template <class T>
void TApplication::CreateForm(T*& reference) {
  std::unique_ptr<T> form(new T(this));
  reference = form.get();
  try {
    form->CreateFromStoredLayout();
  } catch (...) {
    reference = nullptr;
    throw;
  }
  form.release();
  if (mainForm_ == nullptr) mainForm_ = reference;
}
