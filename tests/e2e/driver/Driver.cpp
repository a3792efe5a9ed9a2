/*
 * Polls another process's windows through Win32 calls and feeds them posted or real input, with
 * most waiting done by one deadline loop. Reads take two routes: messages that the window's own
 * thread must answer, and stored captions that need no answer. A Program holds the process and
 * thread handles of one start, and the window searches filter the desktop's windows by its process
 * id. Start comes first, then a wait for a window, then input, then a wait for the exit. Watching
 * for windows shares one global pointer between a hook callback and a polling loop, so one watch
 * runs at a time.
 */
#include "Driver.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace e2e {

namespace {

// The format must hold two %ld, as both values are passed as long; a result over 63 characters is
// cut.
std::string Format(const char* fmt, long a, long b) {
  char buf[64];
  snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

}  // namespace

::testing::AssertionResult Eventually(const std::string& what, const std::function<bool()>& done,
                                      const std::function<std::string()>& seen, DWORD timeoutMs) {
  // The unsigned difference of two tick counts stays right when the counter wraps to 0 during a
  // wait.
  const DWORD start = GetTickCount();
  for (;;) {
    // The condition is tested before the deadline, so it runs at least once even with a timeout of
    // 0, and once more after the last sleep. Callers rely on its side effects: WaitMain and
    // WaitBox store the window they find here.
    if (done()) return ::testing::AssertionSuccess();
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) {
      auto failure = ::testing::AssertionFailure()
                     << "timed out after " << elapsed << " ms waiting for " << what;
      if (seen) failure << " (" << seen() << ")";
      return failure;
    }
    Sleep(15);
  }
}

std::string Escaped(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned matters: as a negative char, 0xE4 would shift to a negative index into kHex. Here it
  // gives 14 and 4, so the output is \xE4.
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c > 0x7E) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ---- Reading windows

std::string ClassOf(HWND w) {
  char buf[256] = "";
  GetClassNameA(w, buf, sizeof buf);
  return buf;
}

// WM_GETTEXT is marshalled across processes and goes through the window's thread.
bool ReadText(HWND w, std::string& text, DWORD timeoutMs) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &length)) return false;
  // The text can grow between the two messages, hence 64 bytes beyond the reported length, which
  // also hold the terminator. A text that grew further is cut by the control to the size passed
  // with WM_GETTEXT.
  std::vector<char> buf(length + 64);
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                           timeoutMs, &got))
    return false;
  text.assign(buf.data(), got < buf.size() ? got : buf.size() - 1);
  return true;
}

std::string TextOf(HWND w) {
  std::string text;
  // ReadText leaves the string empty when it fails, so the caller goes on with "" while the test
  // is already marked as failed.
  if (!ReadText(w, text))
    ADD_FAILURE() << "no answer to WM_GETTEXT from a " << ClassOf(w) << " (its thread is busy)";
  return text;
}

std::string StoredText(HWND w) {
  // Texts longer than 4095 characters are cut, and a failed call leaves the empty string.
  char buf[4096] = "";
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}

RECT ScreenRect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

RECT RectInParent(HWND w) {
  RECT r = ScreenRect(w);
  // A RECT is laid out as two points, so one call with a count of 2 converts both corners. For a
  // top-level window the parent is the desktop.
  MapWindowPoints(nullptr, GetAncestor(w, GA_PARENT), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

SIZE ClientSize(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  // GetClientRect gives left and top as 0, so right and bottom are already the width and height.
  return SIZE{r.right, r.bottom};
}

// Direct children only, hidden ones included; a null parent gives an empty list. The list is a
// snapshot, so a handle in it may be gone by the time it is used.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> out;
  for (HWND c = parent ? GetWindow(parent, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
    out.push_back(c);
  return out;
}

// The counter drops only on a class match, because && stops before it otherwise: with n = 2 the
// first match leaves 1 and the second reaches 0. Case is ignored in the class name, and an n below
// 1 finds nothing.
HWND Child(HWND parent, const char* cls, int n) {
  for (HWND c : Children(parent))
    if (_stricmp(ClassOf(c).c_str(), cls) == 0 && --n == 0) return c;
  return nullptr;
}

// The whole text must match, and it is compared through StoredText, so the search does not wait
// for the window's thread.
HWND ChildWithText(HWND parent, const char* cls, const std::string& text) {
  for (HWND c : Children(parent))
    if (_stricmp(ClassOf(c).c_str(), cls) == 0 && StoredText(c) == text) return c;
  return nullptr;
}

std::string BoxMessage(HWND box) {
  // The system gives a message box's text the id 0xFFFF.
  HWND text = GetDlgItem(box, 0xFFFF);
  // For a dialog without that id, the first static control with a text is taken; the check for an
  // empty text passes over a static that holds just an icon.
  if (!text)
    for (HWND c : Children(box))
      if (ClassOf(c) == "Static" && !StoredText(c).empty()) {
        text = c;
        break;
      }
  return text ? TextOf(text) : std::string();
}

std::string BoxButtons(HWND box) {
  std::string all;
  for (HWND c : Children(box)) {
    // Hidden buttons are left out, so the result lists what a user could press, such as
    // "OK|Cancel" for two visible buttons in Z order.
    if (ClassOf(c) != "Button" || !IsWindowVisible(c)) continue;
    all += (all.empty() ? "" : "|") + TextOf(c);
  }
  return all;
}

// The system's error icon is red, the warning icon yellow, the information and question icons blue.
Icon BoxIcon(HWND box) {
  HWND icon = nullptr;
  for (HWND c : Children(box))
    if (ClassOf(c) == "Static" && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(c))
      icon = c;
  if (!icon) return Icon::kNone;
  const RECT r = ScreenRect(icon);
  // The pixels come from the screen and not from the window, so the box must be painted and
  // uncovered when this runs. A pixel outside the screen reads as CLR_INVALID, whose three parts
  // are 255, and counts for no colour.
  HDC screen = GetDC(nullptr);
  int red = 0, yellow = 0, blue = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const COLORREF c = GetPixel(screen, x, y);
      const int R = GetRValue(c), G = GetGValue(c), B = GetBValue(c);
      if (R > 160 && G < 90 && B < 90) ++red;
      if (R > 180 && G > 150 && B < 90) ++yellow;
      if (B > 150 && R < 110) ++blue;
    }
  ReleaseDC(nullptr, screen);
  const int area = (r.right - r.left) * (r.bottom - r.top);
  if (area <= 0) return Icon::kNone;
  // A colour must fill more than a fifth of the icon: at 32 by 32 that is 1024 pixels, so 205 are
  // enough and 204 are not. Red must also outnumber the other two and yellow must outnumber blue;
  // an icon that meets none of these is kUnknown.
  if (red * 5 > area && red > yellow && red > blue) return Icon::kError;
  if (yellow * 5 > area && yellow > blue) return Icon::kWarning;
  if (blue * 5 > area) return Icon::kInfo;
  return Icon::kUnknown;
}

std::string IconName(Icon icon) {
  switch (icon) {
    case Icon::kNone:
      return "none";
    case Icon::kError:
      return "error";
    case Icon::kWarning:
      return "warning";
    case Icon::kInfo:
      return "info";
    case Icon::kUnknown:
      break;
  }
  return "unknown";
}

namespace {

// GetGUIThreadInfo fails unless cbSize is set. The null check comes first because thread id 0
// would ask about the foreground thread instead.
bool ThreadInfo(HWND w, GUITHREADINFO& info) {
  info = GUITHREADINFO{};
  info.cbSize = sizeof info;
  return w && GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info);
}

}  // namespace

// Null means either that the thread has no focused window or that the query failed.
HWND FocusOf(HWND w) {
  GUITHREADINFO info;
  return ThreadInfo(w, info) ? info.hwndFocus : nullptr;
}

HWND ActiveOf(HWND w) {
  GUITHREADINFO info;
  return ThreadInfo(w, info) ? info.hwndActive : nullptr;
}

// ---- Input

namespace {

// Goes out as one SendInput call, so no other input gets between the events of a batch. A short
// count marks the test as failed but lets it go on.
void SendInputs(const std::vector<INPUT>& inputs) {
  const UINT sent =
      SendInput(static_cast<UINT>(inputs.size()), const_cast<INPUT*>(inputs.data()), sizeof(INPUT));
  EXPECT_EQ(sent, inputs.size()) << "SendInput failed with error " << GetLastError();
}

INPUT KeyInput(UINT vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = static_cast<WORD>(vk);
  // The virtual key decides what is pressed; the scan code is filled in so that the resulting key
  // message carries one as well.
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return in;
}

// Absolute coordinates are normalised to 0..65535 over the primary screen.
INPUT MouseInput(DWORD flags, int x = 0, int y = 0) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_MOVE) {
    // Adding half the divisor rounds to the nearest value. On a screen 1024 wide, x = 0 gives 0, x
    // = 512 gives 32800 and x = 1023 gives 65535.
    in.mi.dx = (x * 65535 + (cx - 1) / 2) / (cx - 1);
    in.mi.dy = (y * 65535 + (cy - 1) / 2) / (cy - 1);
    in.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
  }
  return in;
}

POINT Middle(HWND w) {
  const RECT r = ScreenRect(w);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Wine moves the display's one X pointer for real mouse input, and the pointer's own events come back
// later and put the cursor where the X pointer is. The frame's tracking loops give up on a click whose
// cursor jumps away in between: the cursor is left at its place until it stays there.
void MoveSettled(int x, int y) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 3000) {
    SendInputs({MouseInput(MOUSEEVENTF_MOVE, x, y)});
    int stayed = 0;
    // One attempt looks up to 20 times, 20 ms apart, and needs five hits in a row. Misses in the
    // first three looks are tolerated while the move arrives; from the fourth on, a miss ends the
    // attempt and the outer loop moves the cursor again, for about three seconds in all.
    for (int i = 0; i < 20 && stayed < 5; ++i) {
      Sleep(20);
      const POINT p = CursorPos();
      stayed = (p.x == x && p.y == y) ? stayed + 1 : 0;
      if (!stayed && i > 2) break;
    }
    if (stayed >= 5) return;
  }
  const POINT p = CursorPos();
  ADD_FAILURE() << "the cursor does not stay at " << x << ", " << y << " (it is at " << p.x << ", " << p.y
                << ")";
}

// The screen point in the middle of the part of the frame that answers WM_NCHITTEST with `hit`: the
// title-bar buttons and borders are where the program and the system say, whatever the metrics.
bool FindHit(HWND w, LRESULT hit, POINT& at) {
  const RECT r = ScreenRect(w);
  // Every third pixel along the edges, every sixteenth inside: each cross-process message costs Wine a
  // few hundred microseconds, and the middle of a part is found closely enough this way.
  const int band = 48, side = 9;
  const bool upper = hit == HTCAPTION || hit == HTCLOSE || hit == HTMAXBUTTON || hit == HTMINBUTTON ||
                     hit == HTSYSMENU || hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
  const bool lower = hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
  long minx = LONG_MAX, miny = LONG_MAX, maxx = LONG_MIN, maxy = LONG_MIN;
  for (int y = r.top + 1; y < r.bottom; y += 3) {
    // Rows that cannot hold the wanted part are skipped: title-bar parts are sought in the top 48
    // pixels, bottom borders in the last 9. Other codes, such as the side borders, search the full
    // height.
    if ((upper && y >= r.top + band) || (lower && y < r.bottom - side)) continue;
    const bool edgeRow = y < r.top + band || y >= r.bottom - side;
    for (int x = r.left + 1; x < r.right; x += 3) {
      const bool edge = edgeRow || x < r.left + side || x >= r.right - side;
      // Inside the window one sample per 16 pixels is kept in each direction. Offsets run 1, 4, 7
      // and so on, and exactly one of them falls on a remainder of 0 to 2 in each stretch of 16.
      if (!edge && ((x - r.left) % 16 > 2 || (y - r.top) % 16 > 2)) continue;
      DWORD_PTR got = 0;
      if (!SendMessageTimeoutA(w, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 2000, &got))
        return false;
      if (static_cast<LRESULT>(got) != hit) continue;
      minx = std::min<long>(minx, x);
      maxx = std::max<long>(maxx, x);
      miny = std::min<long>(miny, y);
      maxy = std::max<long>(maxy, y);
    }
  }
  if (minx == LONG_MAX) return false;
  // The middle is that of the box around all hits, which suits parts that form one rectangle. If
  // no sample matched, minx still holds LONG_MAX and the function has already returned false.
  at = POINT{(minx + maxx) / 2, (miny + maxy) / 2};
  return true;
}

}  // namespace

void PressKey(const Key& key) {
  // Modifiers go down before the key and come up after it in reverse order, all in one batch, so
  // none stays held for the input that follows.
  std::vector<INPUT> v;
  if (key.ctrl) v.push_back(KeyInput(VK_CONTROL, false));
  if (key.alt) v.push_back(KeyInput(VK_MENU, false));
  if (key.shift) v.push_back(KeyInput(VK_SHIFT, false));
  v.push_back(KeyInput(key.vk, false));
  v.push_back(KeyInput(key.vk, true));
  if (key.shift) v.push_back(KeyInput(VK_SHIFT, true));
  if (key.alt) v.push_back(KeyInput(VK_MENU, true));
  if (key.ctrl) v.push_back(KeyInput(VK_CONTROL, true));
  SendInputs(v);
}

void PostKey(HWND target, const Key& key) {
  ASSERT_FALSE(key.shift || key.ctrl) << "Shift and Ctrl cannot be posted";
  const UINT scan = MapVirtualKeyA(key.vk, MAPVK_VK_TO_VSC);
  // The layout of a key message's lParam: repeat count 1 in the low word, the scan code from bit
  // 16, bit 29 for Alt. The release adds bits 30 and 31, so Tab with scan code 0x0F goes down as
  // 0x000F0001 and up as 0xC00F0001.
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (key.alt ? (1 << 29) : 0);
  const LPARAM up = down | (1 << 30) | (1u << 31);
  PostMessageA(target, key.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key.vk, down);
  PostMessageA(target, key.alt ? WM_SYSKEYUP : WM_KEYUP, key.vk, up);
}

bool SendClick(HWND button, DWORD timeoutMs) {
  DWORD_PTR result = 0;
  // SMTO_NORMAL, unlike the reads: a click may start long work during which the thread answers no
  // messages, and SMTO_ABORTIFHUNG could give up on it before the timeout.
  return SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, timeoutMs, &result) != 0;
}

void PostClick(HWND w, int count) {
  const RECT r = ScreenRect(w);
  // Button messages carry coordinates relative to the window, not to the screen: a button of 80 by
  // 24 is clicked at 40, 12.
  const LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
  for (int i = 0; i < count; ++i) {
    PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(w, WM_LBUTTONUP, 0, at);
  }
}

void RealClick(HWND w, int count) {
  const POINT p = Middle(w);
  std::vector<INPUT> v{MouseInput(MOUSEEVENTF_MOVE, p.x, p.y)};
  for (int i = 0; i < count; ++i) {
    v.push_back(MouseInput(MOUSEEVENTF_LEFTDOWN));
    v.push_back(MouseInput(MOUSEEVENTF_LEFTUP));
  }
  SendInputs(v);
}

void ClickFramePart(HWND w, LRESULT hit) {
  POINT p{};
  // A failed ASSERT leaves this function but not the calling test, which goes on without the
  // click.
  ASSERT_TRUE(FindHit(w, hit, p)) << "the window has no frame part " << hit;
  MoveSettled(p.x, p.y);
  // The move is repeated in the same batch as the press, so the click lands on the part even if
  // the pointer was shifted after it had settled.
  SendInputs({MouseInput(MOUSEEVENTF_MOVE, p.x, p.y), MouseInput(MOUSEEVENTF_LEFTDOWN),
              MouseInput(MOUSEEVENTF_LEFTUP)});
}

void DragFramePart(HWND w, LRESULT hit, int dx, int dy) {
  POINT p{};
  ASSERT_TRUE(FindHit(w, hit, p)) << "the window has no frame part " << hit;
  MoveSettled(p.x, p.y);
  SendInputs({MouseInput(MOUSEEVENTF_MOVE, p.x, p.y), MouseInput(MOUSEEVENTF_LEFTDOWN)});
  // The system's sizing loop takes the moves one at a time: a few steps, each given its moment, as a
  // hand would; where the drag ends is given together with the release.
  for (int i = 1; i < 8; ++i) {
    Sleep(30);
    // Seven intermediate points: with dx = 80 they lie at 10, 20 and so on to 70, and the release
    // below supplies 80. Multiplying before dividing keeps small distances from rounding to 0 at
    // each step.
    SendInputs({MouseInput(MOUSEEVENTF_MOVE, p.x + dx * i / 8, p.y + dy * i / 8)});
  }
  SendInputs({MouseInput(MOUSEEVENTF_MOVE, p.x + dx, p.y + dy), MouseInput(MOUSEEVENTF_LEFTUP)});
}

POINT CursorPos() {
  POINT p{};
  GetCursorPos(&p);
  return p;
}

// ---- Markers

::testing::AssertionResult PostedMarker(HWND edit) {
  DWORD_PTR now = 0;
  if (!SendMessageTimeoutA(edit, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, kWaitMs, &now))
    return ::testing::AssertionFailure() << "no answer to EM_GETSEL";
  // Within the text whatever its length (at least one character), and not the selection it has.
  const DWORD candidates[][2] = {{0, 1}, {1, 1}, {0, 0}};
  // The pick must differ from the present selection, or the wait would succeed before the message
  // was handled. If 0, 1 is selected already, MAKELONG gives 0x10000 and the pick becomes 1, 1,
  // which is 0x10001.
  const DWORD* pick = candidates[0];
  for (const auto& c : candidates)
    if (static_cast<DWORD>(MAKELONG(c[0], c[1])) != static_cast<DWORD>(now)) {
      pick = c;
      break;
    }
  PostMessageA(edit, EM_SETSEL, pick[0], pick[1]);
  const DWORD want = static_cast<DWORD>(MAKELONG(pick[0], pick[1]));
  DWORD_PTR got = 0;
  return Eventually(
      "the posted marker (EM_SETSEL " + std::to_string(pick[0]) + ", " + std::to_string(pick[1]) + ")",
      [&] {
        return SendMessageTimeoutA(edit, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 1000, &got) &&
               static_cast<DWORD>(got) == want;
      },
      [&] { return Format("EM_GETSEL gives %ld, %ld", LOWORD(got), HIWORD(got)); });
}

::testing::AssertionResult RealMarker(HWND window) {
  // Needs a window with at least two Tab stops, since the focus has to leave this control and
  // return to it. If the Tab has no effect in time, the Shift+Tab is not sent.
  const HWND before = FocusOf(window);
  if (!before) return ::testing::AssertionFailure() << "the real marker needs a focused window";
  PressKey(Plain(VK_TAB));
  auto moved = Eventually(
      "the real marker's Tab to move the focus", [&] { return FocusOf(window) != before; },
      [&] {
        return "the focus stays on a " + ClassOf(before) + (IsWindow(window) ? "" : "; the window is gone") +
               (GetForegroundWindow() == GetAncestor(window, GA_ROOT)
                    ? ""
                    : "; the window is not in the foreground");
      });
  if (!moved) return moved;
  PressKey(Shift(VK_TAB));
  return Eventually(
      "the real marker's Shift+Tab to bring the focus back", [&] { return FocusOf(window) == before; },
      [&] { return "the focus is on a " + ClassOf(FocusOf(window)); });
}

// ---- The program

Program::~Program() {
  // Must come before the handles are closed, as it needs the process handle to end the program and
  // wait for it.
  Terminate();
  if (info_.hThread) CloseHandle(info_.hThread);
  if (info_.hProcess) CloseHandle(info_.hProcess);
}

::testing::AssertionResult Program::Start(const std::string& path, const StartOptions& options) {
  // The handle stays set after the program has ended, so each Program object serves for one
  // successful start.
  if (info_.hProcess) return ::testing::AssertionFailure() << "the program was started already";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  if (options.show >= 0) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(options.show);
  }
  std::string command = "\"" + path + "\"";
  if (!options.arguments.empty()) command += " " + options.arguments;
  // CreateProcess takes the command line as a writable buffer, so it gets a terminated copy. The
  // path is also given as the application name, so blanks in it cannot be misread. Arguments are
  // appended as they are and must bring their own quotes.
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  // No handle inherited: the program must not hold the test's files or pipes open.
  if (!CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE,
                      options.suspended ? CREATE_SUSPENDED : 0, nullptr,
                      options.directory.empty() ? nullptr : options.directory.c_str(), &si, &info_))
    return ::testing::AssertionFailure()
           << "CreateProcess of " << path << " failed with error " << GetLastError();
  // Remembered so that WatchUntilExit can release the thread once its hook is in place.
  suspended_ = options.suspended;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Program::WaitExit(DWORD& code, DWORD timeoutMs) {
  if (!info_.hProcess) return ::testing::AssertionFailure() << "no program was started";
  if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0)
    return ::testing::AssertionFailure()
           << "timed out after " << timeoutMs << " ms waiting for the program to end";
  // Asked after the process has ended, so the value is the final exit code and not STILL_ACTIVE.
  // On a timeout the caller's code stays untouched.
  GetExitCodeProcess(info_.hProcess, &code);
  return ::testing::AssertionSuccess();
}

bool Program::Running() const {
  return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

// Windows counts suspensions, so each call needs its own Resume. suspended_ is left alone:
// WatchUntilExit releases a program started suspended, not one held by this call.
void Program::Suspend() {
  ASSERT_NE(SuspendThread(info_.hThread), static_cast<DWORD>(-1)) << "SuspendThread: " << GetLastError();
}

void Program::Resume() {
  suspended_ = false;
  ASSERT_NE(ResumeThread(info_.hThread), static_cast<DWORD>(-1)) << "ResumeThread: " << GetLastError();
}

void Program::Terminate() {
  if (!Running()) return;
  TerminateProcess(info_.hProcess, 255);
  // TerminateProcess returns before the process is gone; the wait gives it up to five seconds, so
  // that its files and windows are released before the next test.
  WaitForSingleObject(info_.hProcess, 5000);
}

namespace {

// Carries the wanted process id into the EnumWindows callback and the matches out of it, through
// the LPARAM.
struct TopList {
  DWORD pid;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectTop(HWND w, LPARAM param) {
  auto* list = reinterpret_cast<TopList*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == list->pid) list->windows.push_back(w);
  return TRUE;
}

bool IsBox(HWND w) {
  return ClassOf(w) == "#32770";
}

}  // namespace

std::vector<HWND> Program::TopWindows() const {
  TopList list{info_.dwProcessId, {}};
  if (info_.hProcess) EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&list));
  return list.windows;
}

HWND Program::Main() const {
  HWND hidden = nullptr;
  for (HWND w : TopWindows()) {
    if (IsBox(w) || !GetWindow(w, GW_CHILD)) continue;
    if (IsWindowVisible(w)) return w;
    // Kept in case no visible candidate follows, so a main window that has not shown yet can still
    // be found; WaitMain therefore checks visibility itself.
    if (!hidden) hidden = w;
  }
  return hidden;
}

HWND Program::App() const {
  const HWND main = Main();
  const HWND owner = main ? GetWindow(main, GW_OWNER) : nullptr;
  DWORD pid = 0;
  if (owner) GetWindowThreadProcessId(owner, &pid);
  // An owner that belongs to another process is rejected. Without an owner the result is null
  // whichever way the comparison goes.
  return pid == info_.dwProcessId ? owner : nullptr;
}

HWND Program::Box() const {
  for (HWND w : TopWindows())
    if (IsBox(w) && IsWindowVisible(w)) return w;
  return nullptr;
}

::testing::AssertionResult Program::WaitMain(HWND& main, DWORD timeoutMs) {
  return Eventually(
      "the main window to show",
      [&] {
        main = Main();
        return main && IsWindowVisible(main);
      },
      [&] { return Running() ? "the program runs" : "the program has ended"; }, timeoutMs);
}

::testing::AssertionResult Program::WaitBox(HWND& box, DWORD timeoutMs) {
  return Eventually(
      "a box to show", [&] { return (box = Box()) != nullptr; },
      [&] { return Running() ? "the program runs" : "the program has ended"; }, timeoutMs);
}

::testing::AssertionResult Program::WaitNoBox(DWORD timeoutMs) {
  return Eventually(
      "the box to go", [&] { return Box() == nullptr; },
      [&] { return "the box '" + StoredText(Box()) + "' stays"; }, timeoutMs);
}

namespace {

// What one watch has noted; the WinEvent callback has no context of its own.
struct Watch {
  // A handle in seen is reported once, even if its window hides and shows again or both the hook
  // and the polling notice it; pending holds those not yet handed on, in the order found.
  DWORD pid = 0;
  std::vector<HWND> seen, pending;
};
// Set for the duration of one WatchUntilExit and null otherwise. No lock is needed: an
// out-of-context hook calls back on the thread that installed it, while that thread handles
// messages.
Watch* watching = nullptr;

void Note(HWND w) {
  if (!watching || !w || !IsWindowVisible(w)) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != watching->pid) return;
  for (HWND seen : watching->seen)
    if (seen == w) return;
  watching->seen.push_back(w);
  watching->pending.push_back(w);
}

void CALLBACK OnShowEvent(HWINEVENTHOOK, DWORD, HWND w, LONG object, LONG, DWORD, DWORD) {
  // A control that shows inside a window is no window of its own.
  if (object == OBJID_WINDOW && w && GetAncestor(w, GA_PARENT) == GetDesktopWindow()) Note(w);
}

BOOL CALLBACK NoteTop(HWND w, LPARAM) {
  Note(w);
  return TRUE;
}

}  // namespace

::testing::AssertionResult Program::WatchUntilExit(DWORD& code, std::vector<ShownWindow>& shown,
                                                   const OnShown& act, DWORD timeoutMs) {
  if (!info_.hProcess) return ::testing::AssertionFailure() << "no program was started";
  if (watching) return ::testing::AssertionFailure() << "another watch runs";
  Watch watch;
  watch.pid = info_.dwProcessId;
  watching = &watch;
  // Where the system delivers the events of another process; Wine does not, hence the looks below.
  const HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, OnShowEvent, info_.dwProcessId, 0,
                      WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  // The watch and the hook exist by now, so the program's first window cannot show unobserved.
  if (suspended_) {
    suspended_ = false;
    ResumeThread(info_.hThread);
  }
  bool acting = static_cast<bool>(act), ended = false;
  const DWORD start = GetTickCount();
  while (!ended && GetTickCount() - start < timeoutMs) {
    // Waking for messages as well as for the process lets hook events through, and the 5 ms limit
    // sets the pace of the polling. When the process ends, the body still runs to its end once,
    // which picks up what is queued.
    ended = MsgWaitForMultipleObjects(1, &info_.hProcess, FALSE, 5, QS_ALLINPUT) == WAIT_OBJECT_0;
    // Once it has ended, events it raised before may still be queued for the hook.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EnumWindows(NoteTop, 0);
    while (!watch.pending.empty()) {
      ShownWindow w;
      w.window = watch.pending.front();
      // Taken off the list before act runs, so that the list is consistent if act causes more
      // windows to be noted.
      watch.pending.erase(watch.pending.begin());
      w.cls = ClassOf(w.window);
      w.text = IsBox(w.window) ? BoxMessage(w.window) : StoredText(w.window);
      shown.push_back(w);
      // After act returns false, later windows are still recorded but no longer acted on.
      if (acting) acting = act(w);
    }
  }
  if (hook) UnhookWinEvent(hook);
  // Cleared before watch goes out of scope, on success and on timeout alike. After a timeout the
  // program is still running, and the destructor or Terminate has to end it.
  watching = nullptr;
  if (!ended)
    return ::testing::AssertionFailure()
           << "timed out after " << timeoutMs << " ms waiting for the program to end";
  GetExitCodeProcess(info_.hProcess, &code);
  return ::testing::AssertionSuccess();
}

std::string NameOf(const Program& program, HWND w) {
  if (!w) return "none";
  const HWND main = program.Main();
  if (w == main) return "main";
  if (w == program.App()) return "app";
  if (w == program.Box()) return "box";
  const HWND parent = GetAncestor(w, GA_PARENT);
  const std::string cls = ClassOf(w);
  int n = 0;
  // Counts siblings of the same class up to and including w, matching the numbering of Child: the
  // second Static in the main window is "Static#2", the first plain "Static". Under another parent
  // it reads "other:Static".
  for (HWND c : Children(parent)) {
    if (ClassOf(c) == cls) ++n;
    if (c == w) break;
  }
  const std::string name = n > 1 ? cls + "#" + std::to_string(n) : cls;
  return parent == main ? name : "other:" + name;
}

::testing::AssertionResult WaitText(HWND w, const std::string& want, bool contains, DWORD timeoutMs) {
  // Outlives the single polls, so a failure can quote the last text that was read. A thread that
  // is busy for a second makes one poll fail, not the whole wait.
  std::string got;
  return Eventually(
      "the " + ClassOf(w) + "'s text to " + (contains ? "contain '" : "be '") + Escaped(want) + "'",
      [&] {
        return ReadText(w, got, 1000) && (contains ? got.find(want) != std::string::npos : got == want);
      },
      [&] { return "it is '" + Escaped(got) + "'"; }, timeoutMs);
}

::testing::AssertionResult WaitFocus(HWND w, HWND focus, DWORD timeoutMs) {
  return Eventually(
      "the focus to go to a " + ClassOf(focus), [&] { return FocusOf(w) == focus; },
      [&] { return "it is on a " + ClassOf(FocusOf(w)); }, timeoutMs);
}

bool SaveShot(HWND w, const std::string& path) {
  RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (w) {
    r = ScreenRect(w);
    InflateRect(&r, 8, 8);
    // The margin may reach past the screen's left or top edge, so both are clamped to 0.
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
  }
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    // GDI may batch the copy; it has to be finished before the pixels are read directly through
    // bits.
    GdiFlush();
    // A bitmap cannot be deleted properly while it is selected into a device context.
    SelectObject(memory, old);
    // BMP rows are padded to a multiple of four bytes: a width of 101 needs 303 bytes and takes
    // 304.
    const DWORD stride = ((width * 3 + 3) / 4) * 4, size = stride * height;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + size;
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
      DWORD a = 0, b = 0, c = 0;
      // A short write counts as a failure too. The chain stops at the first one, and the
      // incomplete file stays on disk.
      ok = WriteFile(out, &file, sizeof file, &a, nullptr) && a == sizeof file &&
           WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &b, nullptr) &&
           b == sizeof info.bmiHeader && WriteFile(out, bits, size, &c, nullptr) && c == size;
      CloseHandle(out);
    }
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace e2e
