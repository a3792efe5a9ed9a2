// sep-driver: drives one GUI program from outside for the end-to-end tests.
//
//   sep-driver.exe [--deadline MS] [--sync DIR] RESULT-FILE STEP-FILE
//   sep-driver.exe [--deadline MS] [--sync DIR] RESULT-FILE -c STEP...
//
// It starts the program, runs the steps in order and writes what the steps report to RESULT-FILE, one
// "key value" line at a time, flushed at once. Values are escaped so that the file stays ASCII and a
// test can spell Windows-1252 texts out: "\\" for a backslash, \r \n \t, and \xHH (two upper-case hex
// digits) for every other byte outside 0x20..0x7E. Step words use the same escapes and may be quoted.
// The first failing step writes "error step N (STEP): WHY" and ends the run; a screenshot is asked
// for (sync "shot-failed") and the program is terminated, so a failing test never leaves it behind.
// The last line is "done" or "failed". Exit code: 0 all steps done, 1 a step failed, 2 bad usage.
//
// Results are never written to standard output: a program started from here would keep a pipe on it
// open (Wine hands Unix descriptors down), so the harness reads the file instead.
//
// Windows are named by selectors: main (the program's top-level window that holds controls), app (the
// program's window that owns main: the application's hidden window), box (the topmost visible dialog
// box of the program, class "#32770": message boxes, the folder browser), focus (the focused window of
// main's thread), and Class[#n] or Class=Text for main's children (box:Class... for a box's); n counts
// from 1 in Z order. Reports name children the same way (Static, Static#2, ...).
//
// Steps (timeout=MS on a wait overrides the default of 5000; --deadline bounds the whole run):
//   start PATH [ARG...] [show=normal|min|minnoactive|max] [cwd=DIR]   no handles inherited
//   wait exit                       the program's end; reports "exit CODE"
//   wait idle                       WaitForInputIdle
//   wait SEL exists | gone
//   wait SEL PROP VALUE             until the property reads VALUE (as escaped in reports)
//   wait SEL PROP~ VALUE            until the property contains VALUE
//   get SEL PROP...                 reports "SEL.PROP VALUE"
//   probe SEL                       reports "SEL.exists 0|1"
//   dump                            screen size, main, app, every control of main, the box if any
//   click SEL [bm|post|input] [N]   bm: BM_CLICK, sent, waits until handled; post: WM_LBUTTONDOWN/UP
//                                   posted, returns at once (queues behind a busy program); input:
//                                   real mouse input (SendInput) at the control's middle
//   click-hit SEL PART              real click on a frame part found by WM_NCHITTEST: close, maxbutton,
//                                   minbutton, sysmenu, caption, left, right, top, bottom, topleft, ...
//   drag-hit SEL PART DX DY         real mouse drag from a frame part
//   drag X1 Y1 X2 Y2                real mouse drag in screen coordinates
//   key KEY [input|post]            KEY: tab, enter, space, escape, f4, a..z, with shift+ ctrl+ alt+
//                                   input: SendInput, to the foreground window (as a user's keys);
//                                   post: WM_KEYDOWN/UP (WM_SYSKEY... with alt+) to the focused window
//   syscmd SEL maximize|minimize|restore|close    WM_SYSCOMMAND, posted
//   close SEL                       WM_CLOSE, posted
//   move SEL X Y W H                SetWindowPos
//   foreground SEL                  SetForegroundWindow
//   sleep MS | timeout MS | label NAME (prefix for later keys) | echo KEY [TEXT]
//   measure FACE HEIGHT TEXT        reports "measure WIDTH HEIGHT" of TEXT in that font (here)
//   cursor                          reports "cursor X Y", the mouse cursor's place
//   suspend | resume                holds or lets go the program's first thread, so that input can be
//                                   queued for it before it handles any of it
//   sync NAME                       creates DIR\NAME.ready, waits for DIR\NAME.go (the harness's turn)
// Properties: class text (WM_GETTEXT, through the window's thread) title (the stored text, read
// without asking the thread: works while the program is busy) visible enabled iconic zoomed style
// exstyle id owner rect (screen: left top width height) crect (in the parent's client area) client
// (width height) focus active (named window of the thread) foreground icon (a box's icon: error,
// warning, info, none) message (a message box's text) buttons (a box's button texts, "|" between).
#include <windows.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------
// Text escapes

std::string Escape(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Word {
  std::string text;
  bool quoted = false;
};

// Splits a step line into words; false with a reason on a malformed escape or quote.
bool SplitStep(const std::string& line, std::vector<Word>& words, std::string& why) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    Word w;
    bool in_quotes = false;
    while (i < line.size() && (in_quotes || (line[i] != ' ' && line[i] != '\t'))) {
      char c = line[i++];
      if (c == '"') {
        in_quotes = !in_quotes;
        w.quoted = true;
      } else if (c == '\\' && i < line.size()) {
        char e = line[i++];
        switch (e) {
          case '\\':
            w.text += '\\';
            break;
          case '"':
            w.text += '"';
            break;
          case 'r':
            w.text += '\r';
            break;
          case 'n':
            w.text += '\n';
            break;
          case 't':
            w.text += '\t';
            break;
          case 'x': {
            int hi = i < line.size() ? HexDigit(line[i]) : -1;
            int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
              why = "\\x needs two hex digits";
              return false;
            }
            w.text += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
          }
          default:
            why = std::string("unknown escape \\") + e;
            return false;
        }
      } else {
        w.text += c;
      }
    }
    if (in_quotes) {
      why = "unclosed quote";
      return false;
    }
    words.push_back(w);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Results

FILE* g_result = nullptr;
std::string g_label;  // prefix of the keys of later reports ("label NAME")

void Report(const std::string& key, const std::string& value) {
  std::string line = (g_label.empty() ? key : g_label + "." + key) + " " + value + "\n";
  fwrite(line.data(), 1, line.size(), g_result);
  fflush(g_result);
}

void ReportRaw(const std::string& line) {
  fwrite(line.data(), 1, line.size(), g_result);
  fputc('\n', g_result);
  fflush(g_result);
}

std::string Format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// A step failure: the message names what was expected and what was seen.
struct Failure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& message) {
  throw Failure{message};
}

// ---------------------------------------------------------------------------------------------------
// The program under test

struct Program {
  PROCESS_INFORMATION pi{};
  bool started = false;
  bool exited = false;
  DWORD exit_code = 0;
} g_prog;

DWORD g_deadline_tick = 0;  // GetTickCount() value at which the whole run gives up
DWORD g_step_timeout = 5000;
std::string g_sync_dir;

DWORD Remaining() {
  LONG left = static_cast<LONG>(g_deadline_tick - GetTickCount());
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

bool ProgramRunning() {
  if (!g_prog.started || g_prog.exited) return false;
  if (WaitForSingleObject(g_prog.pi.hProcess, 0) == WAIT_OBJECT_0) {
    GetExitCodeProcess(g_prog.pi.hProcess, &g_prog.exit_code);
    g_prog.exited = true;
    return false;
  }
  return true;
}

std::string ClassOf(HWND h) {
  char buf[256] = "";
  GetClassNameA(h, buf, sizeof buf);
  return buf;
}

struct TopList {
  DWORD pid;
  std::vector<HWND> windows;  // in Z order, topmost first
};

BOOL CALLBACK CollectTop(HWND h, LPARAM p) {
  auto* list = reinterpret_cast<TopList*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == list->pid) list->windows.push_back(h);
  return TRUE;
}

std::vector<HWND> TopWindows() {
  TopList list{g_prog.pi.dwProcessId, {}};
  if (g_prog.started) EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&list));
  return list.windows;
}

bool IsBoxClass(HWND h) {
  return ClassOf(h) == "#32770";
}

// The main window: a top-level window of the program that holds controls and is no dialog box. Wine
// gives every GUI thread hidden helper windows (class "IME"); they hold no children.
HWND FindMain() {
  HWND hidden = nullptr;
  for (HWND h : TopWindows()) {
    if (IsBoxClass(h) || !GetWindow(h, GW_CHILD)) continue;
    if (IsWindowVisible(h)) return h;
    if (!hidden) hidden = h;
  }
  return hidden;
}

// The application's window: the program's own window that owns the main window.
HWND FindApp() {
  HWND main = FindMain();
  if (!main) return nullptr;
  HWND owner = GetWindow(main, GW_OWNER);
  if (!owner) return nullptr;
  DWORD pid = 0;
  GetWindowThreadProcessId(owner, &pid);
  return pid == g_prog.pi.dwProcessId ? owner : nullptr;
}

// The topmost visible dialog box of the program (message boxes and the folder browser are "#32770").
HWND FindBox() {
  for (HWND h : TopWindows())
    if (IsBoxClass(h) && IsWindowVisible(h)) return h;
  return nullptr;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> out;
  for (HWND c = parent ? GetWindow(parent, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
    out.push_back(c);
  return out;
}

// A child's name: its class, with "#n" from the second child of that class on (n counts from 1 in
// Z order, which is creation order unless the program reorders).
std::string ChildName(HWND parent, HWND child) {
  std::string cls = ClassOf(child);
  int n = 0;
  for (HWND c : Children(parent)) {
    if (ClassOf(c) == cls) ++n;
    if (c == child) break;
  }
  return n > 1 ? cls + "#" + std::to_string(n) : cls;
}

std::string NameOf(HWND h) {
  if (!h) return "none";
  HWND main = FindMain();
  HWND box = FindBox();
  if (h == main) return "main";
  if (h == FindApp()) return "app";
  if (h == box) return "box";
  HWND parent = GetAncestor(h, GA_PARENT);
  if (parent && parent == main) return ChildName(main, h);
  if (parent && parent == box) return "box:" + ChildName(box, h);
  return "other:" + ClassOf(h);
}

// Resolves "main", "app", "box", "focus", or "[box:]Class[#n]" / "[box:]Class=Text" among the
// children of the main window (of the box with "box:").
HWND Resolve(const std::string& sel, bool must) {
  HWND h = nullptr;
  if (sel == "main") {
    h = FindMain();
  } else if (sel == "app") {
    h = FindApp();
  } else if (sel == "box") {
    h = FindBox();
  } else if (sel == "focus") {
    HWND main = FindMain();
    GUITHREADINFO gti{};
    gti.cbSize = sizeof gti;
    if (main && GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &gti)) h = gti.hwndFocus;
  } else {
    std::string rest = sel;
    HWND parent = FindMain();
    if (rest.compare(0, 4, "box:") == 0) {
      parent = FindBox();
      rest = rest.substr(4);
    }
    std::string cls = rest, text;
    int index = 1;
    bool by_text = false;
    size_t eq = rest.find('=');
    size_t hash = rest.find('#');
    if (eq != std::string::npos) {
      cls = rest.substr(0, eq);
      text = rest.substr(eq + 1);
      by_text = true;
    } else if (hash != std::string::npos && hash > 0) {
      cls = rest.substr(0, hash);
      index = atoi(rest.c_str() + hash + 1);
    }
    int n = 0;
    for (HWND c : Children(parent)) {
      if (_stricmp(ClassOf(c).c_str(), cls.c_str()) != 0) continue;
      if (by_text) {
        char buf[512] = "";
        GetWindowTextA(c, buf, sizeof buf);
        if (text == buf) {
          h = c;
          break;
        }
      } else if (++n == index) {
        h = c;
        break;
      }
    }
  }
  if (!h && must)
    Fail("no window '" + Escape(sel) + "'" + (ProgramRunning() ? "" : " (the program has ended)"));
  return h;
}

// WM_GETTEXT goes through the program's thread and is marshalled across processes; a thread that does
// not answer within the time counts as a failure to read, reported as such.
bool ReadText(HWND h, std::string& text, UINT timeout_ms = 1000) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutA(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, timeout_ms, &len)) return false;
  std::vector<char> buf(len + 64);
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutA(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                           timeout_ms, &got))
    return false;
  text.assign(buf.data(), got < buf.size() ? got : buf.size() - 1);
  return true;
}

std::string RectText(const RECT& r) {
  return Format("%ld %ld %ld %ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The colour class of an icon shown by a box: the system's error icon is red, the warning icon
// yellow, the information and question icons blue. Read from the screen, since icon handles of
// another process cannot be used here.
std::string IconKind(HWND box) {
  HWND icon = nullptr;
  for (HWND c : Children(box))
    if (ClassOf(c) == "Static" && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(c))
      icon = c;
  if (!icon) return "none";
  RECT r;
  GetWindowRect(icon, &r);
  HDC screen = GetDC(nullptr);
  int red = 0, yellow = 0, blue = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      COLORREF c = GetPixel(screen, x, y);
      int R = GetRValue(c), G = GetGValue(c), B = GetBValue(c);
      if (R > 160 && G < 90 && B < 90) ++red;
      if (R > 180 && G > 150 && B < 90) ++yellow;
      if (B > 150 && R < 110) ++blue;
    }
  ReleaseDC(nullptr, screen);
  int area = (r.right - r.left) * (r.bottom - r.top);
  if (area <= 0) return "none";
  if (red * 5 > area && red > yellow && red > blue) return "error";
  if (yellow * 5 > area && yellow > blue) return "warning";
  if (blue * 5 > area) return "info";
  return "unknown";
}

// One property of a window, formatted as it is reported.
std::string Prop(HWND h, const std::string& prop) {
  if (prop == "class") return Escape(ClassOf(h));
  if (prop == "text") {
    std::string t;
    if (!ReadText(h, t)) Fail("no answer to WM_GETTEXT from " + NameOf(h) + " (its thread is busy)");
    return Escape(t);
  }
  if (prop == "title") {  // the window's stored text, read without asking its thread
    char buf[4096] = "";
    GetWindowTextA(h, buf, sizeof buf);
    return Escape(buf);
  }
  if (prop == "visible") return IsWindowVisible(h) ? "1" : "0";
  if (prop == "enabled") return IsWindowEnabled(h) ? "1" : "0";
  if (prop == "iconic") return IsIconic(h) ? "1" : "0";
  if (prop == "zoomed") return IsZoomed(h) ? "1" : "0";
  if (prop == "style") return Format("%08lX", static_cast<unsigned long>(GetWindowLongA(h, GWL_STYLE)));
  if (prop == "exstyle") return Format("%08lX", static_cast<unsigned long>(GetWindowLongA(h, GWL_EXSTYLE)));
  if (prop == "id") return Format("%d", GetDlgCtrlID(h));
  if (prop == "owner") return NameOf(GetWindow(h, GW_OWNER));
  if (prop == "rect") {
    RECT r;
    GetWindowRect(h, &r);
    return RectText(r);
  }
  if (prop == "crect") {  // relative to the parent's client area
    RECT r;
    GetWindowRect(h, &r);
    HWND parent = GetAncestor(h, GA_PARENT);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return RectText(r);
  }
  if (prop == "client") {
    RECT r;
    GetClientRect(h, &r);
    return Format("%ld %ld", r.right, r.bottom);
  }
  if (prop == "focus" || prop == "active") {
    GUITHREADINFO gti{};
    gti.cbSize = sizeof gti;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(h, nullptr), &gti)) return "none";
    return NameOf(prop == "focus" ? gti.hwndFocus : gti.hwndActive);
  }
  if (prop == "foreground") {
    HWND f = GetForegroundWindow();
    return f == h ? "1" : "0";
  }
  if (prop == "icon") return IconKind(h);
  if (prop == "message") {  // a message box's text: the static with the id the system gives it
    HWND text = GetDlgItem(h, 0xFFFF);
    if (!text) {
      for (HWND c : Children(h)) {
        char buf[8];
        if (ClassOf(c) == "Static" && GetWindowTextA(c, buf, sizeof buf) > 0) {
          text = c;
          break;
        }
      }
    }
    if (!text) return "";
    std::string t;
    if (!ReadText(text, t)) Fail("no answer to WM_GETTEXT from the box");
    return Escape(t);
  }
  if (prop == "buttons") {
    std::string all;
    for (HWND c : Children(h)) {
      if (ClassOf(c) != "Button" || !IsWindowVisible(c)) continue;
      std::string t;
      ReadText(c, t);
      all += (all.empty() ? "" : "|") + t;
    }
    return Escape(all);
  }
  Fail("unknown property '" + prop + "'");
}

void ReportWindow(HWND h, const std::string& name, const std::vector<const char*>& props) {
  for (const char* p : props) Report(name + "." + p, Prop(h, p));
}

// ---------------------------------------------------------------------------------------------------
// Waiting

// Polls `done` until it holds; a failure names what was awaited and, through `seen`, what was there.
template <class Done, class Seen>
void WaitFor(DWORD timeout, const std::string& what, Done done, Seen seen) {
  DWORD start = GetTickCount();
  DWORD limit = timeout < Remaining() ? timeout : Remaining();
  for (;;) {
    try {
      if (done()) return;
    } catch (const Failure&) {
      // The window may not be there yet, or be busy; keep trying until the time is up.
    }
    if (GetTickCount() - start >= limit) {
      std::string now;
      try {
        now = seen();
      } catch (const Failure& f) {
        now = f.message;
      }
      Fail(Format("timed out after %lu ms waiting for %s", static_cast<unsigned long>(GetTickCount() - start),
                  what.c_str()) +
           (now.empty() ? "" : " (" + now + ")") + (limit < timeout ? " [whole-run deadline]" : ""));
    }
    Sleep(15);
  }
}

// ---------------------------------------------------------------------------------------------------
// Input

// Real mouse input. Wine moves the display's one X pointer for it, and the pointer's own events come
// back later and put the cursor where the X pointer is. A click goes into the queue as one piece, the
// move, the press and the release; for the frame's parts and drags the cursor is first left at its
// place until it stays.
INPUT MouseInput(DWORD flags, int x = 0, int y = 0) {
  // Absolute coordinates are normalised to 0..65535 over the primary screen.
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_MOVE) {
    in.mi.dx = (x * 65535 + (cx - 1) / 2) / (cx - 1);
    in.mi.dy = (y * 65535 + (cy - 1) / 2) / (cy - 1);
    in.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
  }
  return in;
}

void SendMouse(std::initializer_list<INPUT> inputs) {
  std::vector<INPUT> v(inputs);
  if (SendInput(static_cast<UINT>(v.size()), v.data(), sizeof(INPUT)) != v.size())
    Fail(Format("SendInput failed with error %lu", GetLastError()));
}

// Moves the cursor to x, y and waits until it has stayed there for a while (the frame's tracking loops
// give up on a click whose cursor jumps away in between).
void MoveSettled(int x, int y) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 2000) {
    SendMouse({MouseInput(MOUSEEVENTF_MOVE, x, y)});
    int stayed = 0;
    for (int i = 0; i < 20 && stayed < 5; ++i) {
      Sleep(20);
      POINT p{};
      GetCursorPos(&p);
      stayed = (p.x == x && p.y == y) ? stayed + 1 : 0;
      if (!stayed && i > 2) break;
    }
    if (stayed >= 5) return;
  }
  POINT p{};
  GetCursorPos(&p);
  Fail(Format("the cursor does not stay at %d, %d (it is at %ld, %ld)", x, y, p.x, p.y));
}

// `count` clicks at x, y, queued together with the move there. With `settle` the cursor is first left
// at its place until it stays; without, the clicks are queued at once (a busy program then finds them
// in its queue, as a user's impatient clicks).
void ClickAt(int x, int y, bool settle, int count = 1) {
  if (settle) MoveSettled(x, y);
  std::vector<INPUT> v{MouseInput(MOUSEEVENTF_MOVE, x, y)};
  for (int i = 0; i < count; ++i) {
    v.push_back(MouseInput(MOUSEEVENTF_LEFTDOWN));
    v.push_back(MouseInput(MOUSEEVENTF_LEFTUP));
  }
  if (SendInput(static_cast<UINT>(v.size()), v.data(), sizeof(INPUT)) != v.size())
    Fail(Format("SendInput failed with error %lu", GetLastError()));
}

struct KeySpec {
  bool shift = false, ctrl = false, alt = false;
  UINT vk = 0;
};

KeySpec ParseKey(const std::string& text) {
  KeySpec k;
  std::string rest = text;
  for (char& c : rest) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (;;) {
    size_t plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 == rest.size()) break;
    std::string mod = rest.substr(0, plus);
    if (mod == "shift")
      k.shift = true;
    else if (mod == "ctrl")
      k.ctrl = true;
    else if (mod == "alt")
      k.alt = true;
    else
      Fail("unknown modifier '" + mod + "'");
    rest = rest.substr(plus + 1);
  }
  static const struct {
    const char* name;
    UINT vk;
  } kNames[] = {{"tab", VK_TAB},       {"enter", VK_RETURN},  {"return", VK_RETURN}, {"space", VK_SPACE},
                {"escape", VK_ESCAPE}, {"esc", VK_ESCAPE},    {"up", VK_UP},         {"down", VK_DOWN},
                {"left", VK_LEFT},     {"right", VK_RIGHT},   {"home", VK_HOME},     {"end", VK_END},
                {"delete", VK_DELETE}, {"backspace", VK_BACK}};
  for (const auto& n : kNames)
    if (rest == n.name) k.vk = n.vk;
  if (!k.vk && rest.size() >= 2 && rest[0] == 'f' && atoi(rest.c_str() + 1) >= 1 &&
      atoi(rest.c_str() + 1) <= 12)
    k.vk = VK_F1 + atoi(rest.c_str() + 1) - 1;
  if (!k.vk && rest.size() == 1 && (isalnum(static_cast<unsigned char>(rest[0]))))
    k.vk = static_cast<UINT>(toupper(static_cast<unsigned char>(rest[0])));
  if (!k.vk) Fail("unknown key '" + text + "'");
  return k;
}

void KeyInput(UINT vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = static_cast<WORD>(vk);
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

// Real input: the system routes it to the foreground window's focus, as for a user's keystroke.
void PressByInput(const KeySpec& k) {
  if (k.ctrl) KeyInput(VK_CONTROL, false);
  if (k.alt) KeyInput(VK_MENU, false);
  if (k.shift) KeyInput(VK_SHIFT, false);
  KeyInput(k.vk, false);
  KeyInput(k.vk, true);
  if (k.shift) KeyInput(VK_SHIFT, true);
  if (k.alt) KeyInput(VK_MENU, true);
  if (k.ctrl) KeyInput(VK_CONTROL, true);
}

// Posted keys go straight into the queue of the focused window. Posting changes no key state, so the
// program cannot see Shift or Ctrl this way; Alt travels in the message itself (WM_SYSKEYDOWN).
void PressByPost(const KeySpec& k) {
  if (k.shift || k.ctrl) Fail("shift and ctrl cannot be posted; use input");
  HWND target = Resolve("focus", false);
  if (!target) target = Resolve("main", true);
  UINT scan = MapVirtualKeyA(k.vk, MAPVK_VK_TO_VSC);
  LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (k.alt ? (1 << 29) : 0);
  LPARAM up = down | (1 << 30) | (1u << 31);
  PostMessageA(target, k.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, k.vk, down);
  PostMessageA(target, k.alt ? WM_SYSKEYUP : WM_KEYUP, k.vk, up);
}

// ---------------------------------------------------------------------------------------------------
// Frame parts

struct HitName {
  const char* name;
  LRESULT code;
};
const HitName kHits[] = {{"caption", HTCAPTION},
                         {"close", HTCLOSE},
                         {"maxbutton", HTMAXBUTTON},
                         {"minbutton", HTMINBUTTON},
                         {"sysmenu", HTSYSMENU},
                         {"left", HTLEFT},
                         {"right", HTRIGHT},
                         {"top", HTTOP},
                         {"bottom", HTBOTTOM},
                         {"topleft", HTTOPLEFT},
                         {"topright", HTTOPRIGHT},
                         {"bottomleft", HTBOTTOMLEFT},
                         {"bottomright", HTBOTTOMRIGHT},
                         {"client", HTCLIENT}};

// The screen point in the middle of the part of the window's frame that answers WM_NCHITTEST with
// the given code: the title-bar buttons and borders are where the program and the system say they
// are, whatever the frame's metrics.
POINT FindHit(HWND h, const std::string& part) {
  LRESULT code = -1;
  for (const auto& n : kHits)
    if (part == n.name) code = n.code;
  if (code == -1) Fail("unknown frame part '" + part + "'");
  RECT r;
  GetWindowRect(h, &r);
  // Every third pixel along the edges, every sixteenth inside: a cross-process message costs Wine a
  // few hundred microseconds, and the middle of a part is found closely enough this way.
  const int band = 48, side = 9;
  long minx = LONG_MAX, miny = LONG_MAX, maxx = LONG_MIN, maxy = LONG_MIN;
  // Title-bar parts lie in the top band, bottom borders in the last rows.
  bool upper = part == "caption" || part == "close" || part == "maxbutton" || part == "minbutton" ||
               part == "sysmenu" || part.compare(0, 3, "top") == 0;
  bool lower = part.compare(0, 6, "bottom") == 0;
  for (int y = r.top + 1; y < r.bottom; y += 3) {
    if ((upper && y >= r.top + band) || (lower && y < r.bottom - side)) continue;
    bool edge_row = y < r.top + band || y >= r.bottom - side;
    for (int x = r.left + 1; x < r.right; x += 3) {
      bool edge = edge_row || x < r.left + side || x >= r.right - side;
      if (!edge && ((x - r.left) % 16 > 2 || (y - r.top) % 16 > 2)) continue;
      DWORD_PTR got = 0;
      if (!SendMessageTimeoutA(h, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 1000, &got))
        Fail("no answer to WM_NCHITTEST");
      if (static_cast<LRESULT>(got) != code) continue;
      if (x < minx) minx = x;
      if (x > maxx) maxx = x;
      if (y < miny) miny = y;
      if (y > maxy) maxy = y;
    }
  }
  if (minx == LONG_MAX) Fail("the window has no part '" + part + "'");
  return POINT{(minx + maxx) / 2, (miny + maxy) / 2};
}

// ---------------------------------------------------------------------------------------------------
// Steps

struct Args {
  std::vector<std::string> pos;
  std::vector<std::pair<std::string, std::string>> opt;  // name=value words (unquoted)
  std::string Opt(const char* name, const std::string& fallback = "") const {
    for (const auto& o : opt)
      if (o.first == name) return o.second;
    return fallback;
  }
  DWORD Timeout() const {
    return static_cast<DWORD>(atol(Opt("timeout", std::to_string(g_step_timeout)).c_str()));
  }
  const std::string& At(size_t i, const char* what) const {
    if (i >= pos.size()) Fail(std::string("missing ") + what);
    return pos[i];
  }
};

const char* const kOptionNames[] = {"timeout", "show", "cwd"};

Args ParseArgs(const std::vector<Word>& words) {
  Args a;
  for (size_t i = 1; i < words.size(); ++i) {
    const Word& w = words[i];
    size_t eq = w.text.find('=');
    bool is_opt = false;
    if (!w.quoted && eq != std::string::npos)
      for (const char* n : kOptionNames)
        if (w.text.compare(0, eq, n) == 0 && strlen(n) == eq) is_opt = true;
    if (is_opt)
      a.opt.emplace_back(w.text.substr(0, eq), w.text.substr(eq + 1));
    else
      a.pos.push_back(w.text);
  }
  return a;
}

void StepStart(const Args& a) {
  if (g_prog.started) Fail("the program was started already");
  const std::string& exe = a.At(0, "program path");
  std::string show = a.Opt("show", "default");
  std::string cwd = a.Opt("cwd");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  if (show != "default") {
    si.dwFlags = STARTF_USESHOWWINDOW;
    if (show == "normal")
      si.wShowWindow = SW_SHOWNORMAL;
    else if (show == "min")
      si.wShowWindow = SW_SHOWMINIMIZED;
    else if (show == "minnoactive")
      si.wShowWindow = SW_SHOWMINNOACTIVE;
    else if (show == "max")
      si.wShowWindow = SW_SHOWMAXIMIZED;
    else
      Fail("unknown show= '" + show + "'");
  }
  std::string cmd = "\"" + exe + "\"";
  for (size_t i = 1; i < a.pos.size(); ++i) cmd += " " + a.pos[i];
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  // No handle is inherited: the program must not hold the harness's files or pipes open.
  if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &si, &g_prog.pi))
    Fail(Format("CreateProcess failed with error %lu", GetLastError()));
  g_prog.started = true;
  Report("started", Format("%lu", g_prog.pi.dwProcessId));
}

void StepWait(const Args& a) {
  const std::string& what = a.At(0, "what to wait for");
  DWORD timeout = a.Timeout();
  if (what == "exit") {
    if (!g_prog.started) Fail("no program was started");
    DWORD limit = timeout < Remaining() ? timeout : Remaining();
    if (!g_prog.exited && WaitForSingleObject(g_prog.pi.hProcess, limit) != WAIT_OBJECT_0)
      Fail(
          Format("timed out after %lu ms waiting for the program to end", static_cast<unsigned long>(limit)) +
          (limit < timeout ? " [whole-run deadline]" : ""));
    ProgramRunning();
    Report("exit", Format("%lu", static_cast<unsigned long>(g_prog.exit_code)));
    return;
  }
  if (what == "idle") {  // the program waits for input for the first time
    DWORD r = WaitForInputIdle(g_prog.pi.hProcess, timeout);
    if (r != 0) Fail(Format("WaitForInputIdle returned %lu", static_cast<unsigned long>(r)));
    return;
  }
  const std::string& sel = what;
  const std::string& cond = a.At(1, "condition (exists, gone, or a property and its value)");
  if (cond == "exists") {
    WaitFor(
        timeout, "'" + sel + "' to exist", [&] { return Resolve(sel, false) != nullptr; },
        [] { return std::string(); });
  } else if (cond == "gone") {
    WaitFor(
        timeout, "'" + sel + "' to be gone", [&] { return Resolve(sel, false) == nullptr; },
        [] { return std::string(); });
  } else {
    // PROP~ waits until the property contains VALUE.
    std::string prop = cond;
    bool contains = prop.size() > 1 && prop.back() == '~';
    if (contains) prop.pop_back();
    std::string want = Escape(a.At(2, "value"));
    WaitFor(
        timeout, sel + "." + cond + (contains ? " to contain '" : " to be '") + want + "'",
        [&] {
          HWND h = Resolve(sel, false);
          if (!h) return false;
          std::string got = Prop(h, prop);
          return contains ? got.find(want) != std::string::npos : got == want;
        },
        [&] { return "is '" + Prop(Resolve(sel, true), prop) + "'"; });
  }
}

void StepGet(const Args& a) {
  const std::string& sel = a.At(0, "window");
  HWND h = Resolve(sel, true);
  if (a.pos.size() < 2) Fail("missing property");
  for (size_t i = 1; i < a.pos.size(); ++i) Report(sel + "." + a.pos[i], Prop(h, a.pos[i]));
}

void StepDump(const Args&) {
  HWND main = Resolve("main", true);
  Report("screen", Format("%d %d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
  ReportWindow(
      main, "main",
      {"class", "text", "visible", "enabled", "iconic", "zoomed", "rect", "client", "owner", "focus"});
  if (HWND app = FindApp()) ReportWindow(app, "app", {"class", "text", "visible", "iconic", "rect"});
  for (HWND c : Children(main))
    ReportWindow(c, ChildName(main, c), {"class", "text", "visible", "enabled", "crect", "id", "style"});
  if (HWND box = FindBox()) ReportWindow(box, "box", {"text", "message", "buttons", "owner", "icon"});
}

void StepClick(const Args& a) {
  HWND h = Resolve(a.At(0, "window"), true);
  std::string how = a.pos.size() > 1 ? a.pos[1] : "bm";
  int count = a.pos.size() > 2 ? atoi(a.pos[2].c_str()) : 1;
  RECT r;
  GetWindowRect(h, &r);
  if (how == "input") {
    ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2, false, count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (how == "bm") {
      // Waits until the button's owner has handled the click, as a user's click on an idle window.
      DWORD_PTR res;
      if (!SendMessageTimeoutA(h, BM_CLICK, 0, 0, SMTO_NORMAL, a.Timeout(), &res))
        Fail("BM_CLICK was not handled in time (the program is busy)");
    } else if (how == "post") {
      // Queued behind whatever the program is doing; returns at once.
      LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
      PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
      PostMessageA(h, WM_LBUTTONUP, 0, at);
    } else {
      Fail("unknown click kind '" + how + "' (bm, post, input)");
    }
  }
}

void StepKey(const Args& a) {
  KeySpec k = ParseKey(a.At(0, "key"));
  std::string how = a.pos.size() > 1 ? a.pos[1] : "input";
  if (how == "input")
    PressByInput(k);
  else if (how == "post")
    PressByPost(k);
  else
    Fail("unknown key delivery '" + how + "' (input, post)");
}

void StepSyscmd(const Args& a) {
  HWND h = Resolve(a.At(0, "window"), true);
  const std::string& cmd = a.At(1, "command");
  WPARAM sc = 0;
  if (cmd == "maximize")
    sc = SC_MAXIMIZE;
  else if (cmd == "minimize")
    sc = SC_MINIMIZE;
  else if (cmd == "restore")
    sc = SC_RESTORE;
  else if (cmd == "close")
    sc = SC_CLOSE;
  else
    Fail("unknown system command '" + cmd + "'");
  PostMessageA(h, WM_SYSCOMMAND, sc, 0);
}

void StepMove(const Args& a) {
  HWND h = Resolve(a.At(0, "window"), true);
  int x = atoi(a.At(1, "x").c_str()), y = atoi(a.At(2, "y").c_str());
  int w = atoi(a.At(3, "width").c_str()), hh = atoi(a.At(4, "height").c_str());
  if (!SetWindowPos(h, nullptr, x, y, w, hh, SWP_NOZORDER | SWP_NOACTIVATE))
    Fail(Format("SetWindowPos failed with error %lu", GetLastError()));
}

void StepDrag(const Args& a) {
  int x1 = atoi(a.At(0, "x1").c_str()), y1 = atoi(a.At(1, "y1").c_str());
  int x2 = atoi(a.At(2, "x2").c_str()), y2 = atoi(a.At(3, "y2").c_str());
  MoveSettled(x1, y1);
  SendMouse({MouseInput(MOUSEEVENTF_MOVE, x1, y1), MouseInput(MOUSEEVENTF_LEFTDOWN)});
  Sleep(100);
  for (int i = 1; i < 8; ++i) {
    SendMouse({MouseInput(MOUSEEVENTF_MOVE, x1 + (x2 - x1) * i / 8, y1 + (y2 - y1) * i / 8)});
    Sleep(30);
  }
  // The last place and the release together: where the drag ends is this step's.
  SendMouse({MouseInput(MOUSEEVENTF_MOVE, x2, y2), MouseInput(MOUSEEVENTF_LEFTUP)});
}

// A real click on a part of the window's frame (the close box, for one).
void StepClickHit(const Args& a) {
  HWND h = Resolve(a.At(0, "window"), true);
  POINT p = FindHit(h, a.At(1, "frame part"));
  ClickAt(p.x, p.y, true);
}

// A real drag from a part of the window's frame by dx, dy (a border or corner, to resize it).
void StepDragHit(const Args& a) {
  HWND h = Resolve(a.At(0, "window"), true);
  POINT p = FindHit(h, a.At(1, "frame part"));
  int dx = atoi(a.At(2, "dx").c_str()), dy = atoi(a.At(3, "dy").c_str());
  Args d;
  d.pos = {std::to_string(p.x), std::to_string(p.y), std::to_string(p.x + dx), std::to_string(p.y + dy)};
  StepDrag(d);
}

// The harness takes screenshots and changes the registry between steps: this step creates
// NAME.ready in the sync folder and waits for the harness to create NAME.go.
void StepSync(const Args& a) {
  if (g_sync_dir.empty()) Fail("sync needs --sync DIR");
  const std::string& name = a.At(0, "name");
  std::string ready = g_sync_dir + "\\" + name + ".ready", go = g_sync_dir + "\\" + name + ".go";
  HANDLE f = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) Fail("cannot create " + Escape(ready));
  CloseHandle(f);
  DWORD timeout = static_cast<DWORD>(atol(a.Opt("timeout", "20000").c_str()));
  WaitFor(
      timeout, "the harness to answer sync '" + name + "'",
      [&] { return GetFileAttributesA(go.c_str()) != INVALID_FILE_ATTRIBUTES; },
      [] { return std::string(); });
  DeleteFileA(go.c_str());
}

void StepClose(const Args& a) {
  PostMessageA(Resolve(a.At(0, "window"), true), WM_CLOSE, 0, 0);
}
void StepForeground(const Args& a) {
  SetForegroundWindow(Resolve(a.At(0, "window"), true));
}
void StepSleep(const Args& a) {
  Sleep(static_cast<DWORD>(atol(a.At(0, "milliseconds").c_str())));
}
void StepSuspend(const Args&) {
  if (!g_prog.started) Fail("no program started");
  if (SuspendThread(g_prog.pi.hThread) == static_cast<DWORD>(-1))
    Fail(Format("SuspendThread failed: %lu", GetLastError()));
}
void StepResume(const Args&) {
  if (!g_prog.started) Fail("no program started");
  if (ResumeThread(g_prog.pi.hThread) == static_cast<DWORD>(-1))
    Fail(Format("ResumeThread failed: %lu", GetLastError()));
}
void StepLabel(const Args& a) {
  g_label = a.pos.empty() ? "" : a.pos[0];
}
void StepTimeout(const Args& a) {
  g_step_timeout = static_cast<DWORD>(atol(a.At(0, "milliseconds").c_str()));
}
void StepEcho(const Args& a) {
  Report(a.At(0, "key"), Escape(a.pos.size() > 1 ? a.pos[1] : ""));
}
void StepCursor(const Args&) {
  POINT p{};
  GetCursorPos(&p);
  Report("cursor", Format("%ld %ld", p.x, p.y));
}
void StepProbe(const Args& a) {
  Report(a.At(0, "window") + ".exists", Resolve(a.pos[0], false) ? "1" : "0");
}

// The extent of a text in a font as this process's DC gives it: "measure FACE HEIGHT TEXT" reports
// "measure WIDTH HEIGHT", so that a test can tell what a control that sizes itself to its text needs.
void StepMeasure(const Args& a) {
  const std::string& face = a.At(0, "font face");
  int height = atoi(a.At(1, "font height").c_str());
  const std::string& text = a.At(2, "text");
  HFONT font =
      CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  char got_face[LF_FACESIZE] = "";
  GetTextFaceA(dc, sizeof got_face, got_face);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  Report("measure", Format("%ld %ld", size.cx, tm.tmHeight));
  Report("measure.face", Escape(got_face));
}

const struct {
  const char* name;
  void (*run)(const Args&);
} kSteps[] = {
    {"start", StepStart},
    {"wait", StepWait},
    {"get", StepGet},
    {"dump", StepDump},
    {"probe", StepProbe},
    {"click", StepClick},
    {"click-hit", StepClickHit},
    {"key", StepKey},
    {"syscmd", StepSyscmd},
    {"close", StepClose},
    {"move", StepMove},
    {"drag", StepDrag},
    {"drag-hit", StepDragHit},
    {"foreground", StepForeground},
    {"sleep", StepSleep},
    {"suspend", StepSuspend},
    {"resume", StepResume},
    {"sync", StepSync},
    {"label", StepLabel},
    {"timeout", StepTimeout},
    {"echo", StepEcho},
    {"measure", StepMeasure},
    {"cursor", StepCursor},
};

void RunStep(const std::vector<Word>& words) {
  const std::string& cmd = words[0].text;
  for (const auto& step : kSteps)
    if (cmd == step.name) return step.run(ParseArgs(words));
  Fail("unknown step '" + cmd + "'");
}

bool ReadLines(const char* path, std::vector<std::string>& lines) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  std::string cur;
  int c;
  while ((c = fgetc(f)) != EOF) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  fclose(f);
  return true;
}

int Usage() {
  fprintf(stderr,
          "usage: sep-driver [--deadline MS] [--sync DIR] RESULT-FILE STEP-FILE\n"
          "       sep-driver [--deadline MS] [--sync DIR] RESULT-FILE -c STEP...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Placement is read in physical pixels whatever the system's DPI.
  SetProcessDPIAware();
  DWORD deadline = 30000;
  int i = 1;
  for (; i < argc; ++i) {
    if (!strcmp(argv[i], "--deadline") && i + 1 < argc)
      deadline = static_cast<DWORD>(atol(argv[++i]));
    else if (!strcmp(argv[i], "--sync") && i + 1 < argc)
      g_sync_dir = argv[++i];
    else
      break;
  }
  if (argc - i < 2) return Usage();
  g_result = fopen(argv[i], "wb");
  if (!g_result) {
    fprintf(stderr, "sep-driver: cannot write %s\n", argv[i]);
    return 2;
  }
  std::vector<std::string> lines;
  if (!strcmp(argv[i + 1], "-c")) {
    for (int k = i + 2; k < argc; ++k) lines.push_back(argv[k]);
  } else if (!ReadLines(argv[i + 1], lines)) {
    ReportRaw(std::string("error cannot read the step file ") + argv[i + 1]);
    return 2;
  }
  g_deadline_tick = GetTickCount() + deadline;

  int rc = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    std::vector<Word> words;
    std::string why;
    const std::string& line = lines[n];
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (!SplitStep(line, words, why)) {
      ReportRaw(Format("error step %u: %s: ", static_cast<unsigned>(n + 1), why.c_str()) + Escape(line));
      rc = 2;
      break;
    }
    try {
      if (Remaining() == 0) Fail("the whole-run deadline has passed");
      RunStep(words);
    } catch (const Failure& f) {
      ReportRaw(Format("error step %u (", static_cast<unsigned>(n + 1)) + Escape(line) + "): " + f.message);
      rc = 1;
      break;
    }
  }
  // A picture of what the screen showed when the step failed, before the program goes.
  if (rc == 1 && !g_sync_dir.empty() && ProgramRunning()) {
    g_deadline_tick = GetTickCount() + 5000;
    try {
      Args a;
      a.pos.push_back("shot-failed");
      a.opt.emplace_back("timeout", "5000");
      StepSync(a);
    } catch (const Failure&) {
    }
  }
  if (ProgramRunning()) {
    TerminateProcess(g_prog.pi.hProcess, 255);
    WaitForSingleObject(g_prog.pi.hProcess, 2000);
    ReportRaw("note the program was still running at the end and has been terminated");
  }
  if (g_prog.started) {
    CloseHandle(g_prog.pi.hThread);
    CloseHandle(g_prog.pi.hProcess);
  }
  ReportRaw(rc == 0 ? "done" : "failed");
  fclose(g_result);
  return rc;
}
