// The end-to-end driver: starts one GUI program, finds its windows, reads them, gives it real or
// posted input and waits with deadlines. Another process than the program, on the same Wine desktop.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The default time a wait gives what it waits for. Generous: the machine is shared.
inline constexpr DWORD kWaitMs = 10000;

// Polls `done` until it holds or `timeoutMs` pass. The failure names `what` and, through `seen`,
// what there was instead.
::testing::AssertionResult Eventually(const std::string& what, const std::function<bool()>& done,
                                      const std::function<std::string()>& seen = nullptr,
                                      DWORD timeoutMs = kWaitMs);

// Windows-1252 bytes as C escapes, for failure messages.
std::string Escaped(const std::string& bytes);

// ---- Reading windows of another process

std::string ClassOf(HWND w);
// The text through the window's thread (WM_GETTEXT): false when the thread does not answer in time.
// Once it answers, the thread is back in a message loop.
bool ReadText(HWND w, std::string& text, DWORD timeoutMs = 2000);
// The text through the window's thread; a failure of the test if the thread does not answer.
std::string TextOf(HWND w);
// The stored text, read without asking the window's thread: works while the program is busy.
std::string StoredText(HWND w);
RECT ScreenRect(HWND w);
RECT RectInParent(HWND w);
SIZE ClientSize(HWND w);
// The children of a window in Z order.
std::vector<HWND> Children(HWND parent);
// The n-th (from 1) child of this class, or null.
HWND Child(HWND parent, const char* cls, int n = 1);
// The child of this class with this text, or null.
HWND ChildWithText(HWND parent, const char* cls, const std::string& text);
// A message box's text, and its buttons' texts with "|" between.
std::string BoxMessage(HWND box);
std::string BoxButtons(HWND box);
enum class Icon { kNone, kError, kWarning, kInfo, kUnknown };
// A box's icon by its colours on the screen (icon handles of another process are of no use here).
Icon BoxIcon(HWND box);
std::string IconName(Icon icon);
// The focused and the active window of the window's thread.
HWND FocusOf(HWND w);
HWND ActiveOf(HWND w);

// ---- Input

struct Key {
  UINT vk = 0;
  bool shift = false, ctrl = false, alt = false;
};
inline Key Plain(UINT vk) {
  return Key{vk};
}
inline Key Shift(UINT vk) {
  return Key{vk, true};
}
inline Key Alt(UINT vk) {
  return Key{vk, false, false, true};
}

// Real input: to the foreground window's focus, as a user's keys.
void PressKey(const Key& key);
// Posted: straight into the queue of `target`. Posting changes no key state, so Shift and Ctrl
// cannot be posted; Alt travels in the message (WM_SYSKEYDOWN).
void PostKey(HWND target, const Key& key);
// BM_CLICK, sent: returns once the button's owner has handled the click; false when it was busy.
bool SendClick(HWND button, DWORD timeoutMs = kWaitMs);
// WM_LBUTTONDOWN/UP posted at the middle: queued behind whatever the program is doing.
void PostClick(HWND w, int count = 1);
// Real mouse clicks at the middle of `w`, queued together with the move there (no waiting for the
// cursor: a busy program finds them in its queue, as a user's impatient clicks).
void RealClick(HWND w, int count = 1);
// The frame's parts, as WM_NCHITTEST names them (HTCLOSE, HTBOTTOMRIGHT, ...).
// A real click on that part, the cursor first left there until it stays.
void ClickFramePart(HWND w, LRESULT hit);
// A real drag from that part by dx, dy.
void DragFramePart(HWND w, LRESULT hit, int dx, int dy);
// Where the cursor is.
POINT CursorPos();

// ---- Markers: once one has come back, the program has handled everything given before it

// Posts EM_SETSEL with a selection that `edit` does not have and waits until EM_GETSEL shows it:
// every message posted before has been handled. Proves nothing about real input, which the queue
// gives out only after posted messages.
::testing::AssertionResult PostedMarker(HWND edit);
// A real Tab, then a real Shift+Tab, each waited for until the focus of `window`'s thread moved:
// every real input given before has been handled (and, posted messages coming first, every posted
// one too).
::testing::AssertionResult RealMarker(HWND window);

// ---- The program under test

struct StartOptions {
  std::string arguments;   // after the quoted program path and a blank
  std::string directory;   // the current directory; empty: the driver's
  int show = -1;           // an SW_ value for STARTF_USESHOWWINDOW; -1: none
  bool suspended = false;  // its first thread held until Resume (or WatchUntilExit) lets it go
};

// A top-level window of the program as it was when it first showed.
struct ShownWindow {
  HWND window = nullptr;
  std::string cls;
  std::string text;  // a box's message, else the window's caption
};
// Acts on a window that just showed (answers a box, closes the main window); false: act no more.
using OnShown = std::function<bool(const ShownWindow&)>;

// One started program. Ended by force when it goes out of scope still running, so that a failing test
// never leaves it behind.
class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  // Starts `path` (a Windows path); no handle is inherited.
  ::testing::AssertionResult Start(const std::string& path, const StartOptions& options = {});
  // Waits for the end; the exit code in `code`.
  ::testing::AssertionResult WaitExit(DWORD& code, DWORD timeoutMs = kWaitMs);
  bool Running() const;
  // Holds or lets go the program's first thread, so that input can queue before it handles any.
  void Suspend();
  void Resume();
  void Terminate();
  DWORD Id() const { return info_.dwProcessId; }
  HANDLE Process() const { return info_.hProcess; }

  // The top-level windows of the program, topmost first.
  std::vector<HWND> TopWindows() const;
  // The main window: a top-level window that holds controls and is no dialog box (Wine gives every GUI
  // thread hidden helper windows, which hold none). A visible one first.
  HWND Main() const;
  // The application's window: the program's own window that owns the main window.
  HWND App() const;
  // The topmost visible dialog box ("#32770": message boxes and the folder browser).
  HWND Box() const;

  // Waits until the main window shows (visible), and gives it.
  ::testing::AssertionResult WaitMain(HWND& main, DWORD timeoutMs = kWaitMs);
  ::testing::AssertionResult WaitBox(HWND& box, DWORD timeoutMs = kWaitMs);
  ::testing::AssertionResult WaitNoBox(DWORD timeoutMs = kWaitMs);
  // Waits for the end like WaitExit and records meanwhile every top-level window of the program that
  // becomes visible, in the order they showed; `act` sees each as it comes. Lets a suspended program go
  // only once the watch is in place, so that not even its first window can come before it. A window
  // that is shown and hidden again between two looks (a few milliseconds) can slip through; a box or a
  // prompt waits for an answer and cannot.
  ::testing::AssertionResult WatchUntilExit(DWORD& code, std::vector<ShownWindow>& shown,
                                            const OnShown& act = nullptr, DWORD timeoutMs = 60000);

 private:
  PROCESS_INFORMATION info_{};
  bool suspended_ = false;
};

// The name a window has for the tests: "main", "app", "box", "Class[#n]" among main's children,
// "none" for null.
std::string NameOf(const Program& program, HWND w);

// Waits until `w`'s text, read through its thread, is `want` (contains it, with `contains`).
::testing::AssertionResult WaitText(HWND w, const std::string& want, bool contains = false,
                                    DWORD timeoutMs = kWaitMs);
// Waits until the focus of `w`'s thread is `focus`.
::testing::AssertionResult WaitFocus(HWND w, HWND focus, DWORD timeoutMs = kWaitMs);

// Saves what the screen shows of `w` (with a margin) as a BMP file; the whole screen for null.
bool SaveShot(HWND w, const std::string& path);

}  // namespace e2e
