// The main window of the real program, driven from outside: as it comes up, what keeps its size, the
// keyboard, the ways of closing it, a minimised start, and a build whose stored layout is cut short.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "LibTexts.h"
#include "ProgramTexts.h"
#include "SysUtils.h"
#include "driver/Driver.h"
#include "driver/Setup.h"

namespace {

using namespace e2e;

// A registry value whose directory does not exist: the window shows it, and a run fails at once.
const char kMissingInstall[] = "C:\\Q3";
const char kMissingInstallShown[] = "C:\\Q3\\";

// The main window's controls as the program creates them: the label, the log, the field, the button.
struct MainControls {
  HWND main = nullptr, label = nullptr, log = nullptr, field = nullptr, button = nullptr;
};

::testing::AssertionResult FindControls(HWND main, MainControls& c) {
  c.main = main;
  c.label = Child(main, "Static", 1);
  c.log = Child(main, "Static", 2);
  c.field = Child(main, "Edit");
  c.button = Child(main, "Button");
  if (c.label && c.log && c.field && c.button) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the main window lacks a control";
}

void CloseAndExpectExit(Program& program, HWND main, DWORD want = 0) {
  PostMessageA(main, WM_CLOSE, 0, 0);
  DWORD code = 0;
  ASSERT_TRUE(program.WaitExit(code));
  EXPECT_EQ(code, want);
}

// The program started with the lookup's value naming kMissingInstall, up and showing it.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lookup_.SetInstallFolder(kMissingInstall));
    ASSERT_TRUE(program_.Start(Setting("program")));
    HWND main = nullptr;
    ASSERT_TRUE(program_.WaitMain(main));
    ASSERT_TRUE(FindControls(main, c_));
    ASSERT_TRUE(WaitText(c_.field, kMissingInstallShown));
  }

  LookupValue lookup_;
  Program program_;
  MainControls c_;
};

// The system's DPI as the test's settings give it (the 144-dpi session says so); 96 otherwise.
int ExpectedDpi() {
  const std::string& dpi = Setting("dpi");
  return dpi.empty() ? 96 : atoi(dpi.c_str());
}

// A designed length at the session's DPI: exact at 96, to a pixel of rounding at any other.
void ExpectScaled(const char* what, long got, long designed) {
  const int dpi = ExpectedDpi();
  if (dpi == 96) {
    EXPECT_EQ(got, designed) << what;
  } else {
    EXPECT_NEAR(got, MulDiv(designed, dpi, 96), 1) << what;
  }
}

SIZE TextExtent(const char* face, int height, const std::string& text) {
  HFONT font =
      CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return SIZE{size.cx, metrics.tmHeight};
}

long Width(const RECT& r) {
  return r.right - r.left;
}
long Height(const RECT& r) {
  return r.bottom - r.top;
}

TEST_F(MainWindow, ComesUpAsDesigned) {
  const HWND app = program_.App();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(TextOf(c_.main), texts::kMainCaption);
  // The taskbar's title: the application's window, visible so that it has a button, without a size.
  EXPECT_EQ(TextOf(app), texts::kMainCaption);
  EXPECT_TRUE(IsWindowVisible(app));
  EXPECT_EQ(Width(ScreenRect(app)), 0);
  EXPECT_EQ(Height(ScreenRect(app)), 0);
  EXPECT_EQ(GetWindow(c_.main, GW_OWNER), app);
  EXPECT_EQ(TextOf(c_.label), texts::kDirectoryLabel);
  EXPECT_EQ(TextOf(c_.log), "");
  EXPECT_EQ(TextOf(c_.button), texts::kRunCaption);
  EXPECT_EQ(NameOf(program_, FocusOf(c_.main)), "Button");

  // The outer size as stored, centred on the screen by its real outer size.
  const RECT window = ScreenRect(c_.main);
  ExpectScaled("window width", Width(window), 440);
  ExpectScaled("window height", Height(window), 218);
  EXPECT_EQ(window.left, (GetSystemMetrics(SM_CXSCREEN) - Width(window)) / 2);
  EXPECT_EQ(window.top, (GetSystemMetrics(SM_CYSCREEN) - Height(window)) / 2);

  const SIZE client = ClientSize(c_.main);
  // The button centred in the client area that Wine really gives; the spare pixel on the right.
  const RECT button = RectInParent(c_.button);
  ExpectScaled("button width", Width(button), 131);
  ExpectScaled("button height", Height(button), 25);
  ExpectScaled("button top", button.top, 54);
  EXPECT_EQ(button.left, (client.cx - Width(button)) / 2);
  // Anchored to the right (the log also to the bottom): the designed margins stay, whatever the frame.
  const RECT field = RectInParent(c_.field);
  const RECT label = RectInParent(c_.label);
  // The label is never covered: a label wider than designed pushes the field's left edge (only).
  if (label.right <= MulDiv(144, ExpectedDpi(), 96)) {
    ExpectScaled("field left", field.left, 144);
  } else {
    ExpectScaled("field left beside the label", field.left - label.right, 8);
  }
  ExpectScaled("field top", field.top, 16);
  ExpectScaled("field height", Height(field), 21);
  ExpectScaled("field's right margin", client.cx - field.right, 16);
  const RECT log = RectInParent(c_.log);
  ExpectScaled("log left", log.left, 16);
  ExpectScaled("log top", log.top, 82);
  ExpectScaled("log's right margin", client.cx - log.right, 11);
  ExpectScaled("log's bottom margin", client.cy - log.bottom, 12);
  // The label sized to its text in the window's font (-11 at 96 dpi; scaled, rounded either way).
  ExpectScaled("label left", label.left, 8);
  ExpectScaled("label top", label.top, 20);
  const int dpi = ExpectedDpi();
  const SIZE low = TextExtent("MS Sans Serif", -(11 * dpi / 96), texts::kDirectoryLabel);
  const SIZE high = TextExtent("MS Sans Serif", -((11 * dpi + 95) / 96), texts::kDirectoryLabel);
  EXPECT_GE(Width(label), low.cx);
  EXPECT_LE(Width(label), high.cx);
  EXPECT_GE(Height(label), low.cy);
  EXPECT_LE(Height(label), high.cy);

  if (!Setting("shots").empty()) SaveShot(c_.main, Setting("shots") + "\\window.bmp");
  CloseAndExpectExit(program_, c_.main);
}

// The size stays through maximising, moving and dragging the corner. Each change is followed by the
// marker of the queue it travelled, so that a change still on its way cannot pass for one refused.
TEST_F(MainWindow, KeepsItsSize) {
  struct Case {
    const char* what;
    void (*act)(HWND main);
    bool real;  // given as real input, so followed by the real marker
  } cases[] = {
      {"maximised", [](HWND main) { PostMessageA(main, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }, false},
      {"restored", [](HWND main) { PostMessageA(main, WM_SYSCOMMAND, SC_RESTORE, 0); }, false},
      {"moved and sized", [](HWND main) { SetWindowPos(main, nullptr, 100, 100, 600, 400, SWP_NOZORDER); },
       false},
      {"corner dragged", [](HWND main) { DragFramePart(main, HTBOTTOMRIGHT, 60, 40); }, true},
  };
  const RECT designed = ScreenRect(c_.main);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act(c_.main);
    ASSERT_TRUE(c.real ? RealMarker(c_.main) : PostedMarker(c_.field));
    const RECT now = ScreenRect(c_.main);
    EXPECT_EQ(Width(now), Width(designed));
    EXPECT_EQ(Height(now), Height(designed));
  }
  CloseAndExpectExit(program_, c_.main);
}

// How many runs the log shows, each exactly "Update gestartet..." and one error line.
::testing::AssertionResult FailedRuns(const std::string& log, int& runs) {
  runs = 0;
  size_t at = 0;
  while (at < log.size()) {
    const std::string start = std::string(texts::kUpdateStarted) + "\r\n" + texts::kUpdateErrorBegin;
    if (log.compare(at, start.size(), start) != 0)
      return ::testing::AssertionFailure() << "the log is no row of failed runs: '" << Escaped(log) << "'";
    size_t end = log.find("\r\n", at + start.size());
    if (end == std::string::npos) end = log.size();
    if (log.compare(end - 1, 1, texts::kUpdateErrorEnd) != 0)
      return ::testing::AssertionFailure() << "an error line does not end the run: '" << Escaped(log) << "'";
    ++runs;
    at = end + 2;
  }
  return ::testing::AssertionSuccess();
}

// The keyboard as a user's keys: Tab goes round the field and the button, the labels never take the
// focus; Escape does nothing; Enter and the space bar press the button only where it has the focus.
TEST_F(MainWindow, Keys) {
  EXPECT_EQ(FocusOf(c_.main), c_.button);
  const struct {
    const char* what;
    Key key;
    bool toField;
  } moves[] = {{"Tab", Plain(VK_TAB), true},
               {"Tab", Plain(VK_TAB), false},
               {"Shift+Tab", Shift(VK_TAB), true},
               {"Shift+Tab", Shift(VK_TAB), false}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.what);
    PressKey(m.key);
    ASSERT_TRUE(WaitFocus(c_.main, m.toField ? c_.field : c_.button));
  }

  const struct {
    const char* what;
    bool onField;
    UINT vk;
    int runs;  // runs in the log after the key
  } cases[] = {
      {"Escape on the button", false, VK_ESCAPE, 0}, {"Enter in the field", true, VK_RETURN, 0},
      {"Space in the field", true, VK_SPACE, 0},     {"Escape in the field", true, VK_ESCAPE, 0},
      {"Enter on the button", false, VK_RETURN, 1},  {"Space on the button", false, VK_SPACE, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HWND target = c.onField ? c_.field : c_.button;
    if (FocusOf(c_.main) != target) {
      PressKey(Plain(VK_TAB));
      ASSERT_TRUE(WaitFocus(c_.main, target));
    }
    PressKey(Plain(c.vk));
    int runs = 0;
    if (c.runs > 0) {
      std::string log;
      // Read through the program's thread: once it answers, the run has returned.
      ASSERT_TRUE(Eventually(
          "run " + std::to_string(c.runs) + " in the log",
          [&] { return ReadText(c_.log, log) && FailedRuns(log, runs) && runs == c.runs; },
          [&] { return "'" + Escaped(log) + "'"; }));
      // The answer may come from inside the run's dropping of queued input, which would drop the real
      // marker too; a posted marker is handled only by the loop that the program returns to.
      ASSERT_TRUE(PostedMarker(c_.field));
    }
    ASSERT_TRUE(RealMarker(c_.main));
    EXPECT_TRUE(IsWindowVisible(c_.main));
    EXPECT_EQ(FocusOf(c_.main), target);
    EXPECT_TRUE(FailedRuns(TextOf(c_.log), runs));
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(TextOf(c_.field), kMissingInstallShown);
  }
  CloseAndExpectExit(program_, c_.main);
}

// Every way of closing the window ends the program with exit code 0.
TEST(MainWindowClosing, EveryWayEndsTheProgram) {
  struct Case {
    const char* what;
    void (*close)(const Program& program, HWND main);
  } cases[] = {
      {"the close box", [](const Program&, HWND main) { ClickFramePart(main, HTCLOSE); }},
      {"the system menu's Close",
       [](const Program&, HWND main) { PostMessageA(main, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Alt+F4", [](const Program&, HWND) { PressKey(Alt(VK_F4)); }},
      {"WM_CLOSE", [](const Program&, HWND main) { PostMessageA(main, WM_CLOSE, 0, 0); }},
      {"Close on the taskbar's button",
       [](const Program& program, HWND) { PostMessageA(program.App(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  LookupValue lookup;
  ASSERT_TRUE(lookup.SetInstallFolder(kMissingInstall));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program program;
    ASSERT_TRUE(program.Start(Setting("program")));
    HWND main = nullptr;
    ASSERT_TRUE(program.WaitMain(main));
    ASSERT_TRUE(WaitText(Child(main, "Edit"), kMissingInstallShown));
    c.close(program, main);
    DWORD code = 1;
    ASSERT_TRUE(program.WaitExit(code));
    EXPECT_EQ(code, 0u);
  }
}

// Started minimised, the program looks nothing up until it is first restored, then once: a later
// minimise and restore does not look again, though the registry value has changed meanwhile.
TEST(MinimisedStart, LooksUpAtTheFirstRestoreOnly) {
  LookupValue lookup;
  ASSERT_TRUE(lookup.SetInstallFolder(kMissingInstall));
  Program program;
  ASSERT_TRUE(program.Start(Setting("program"), StartOptions{"", "", SW_SHOWMINNOACTIVE}));
  ASSERT_EQ(WaitForInputIdle(program.Process(), kWaitMs), 0u);
  HWND main = nullptr, app = nullptr;
  ASSERT_TRUE(Eventually("the application's window, minimised", [&] {
    main = program.Main();
    app = program.App();
    return app && IsIconic(app);
  }));
  MainControls c;
  ASSERT_TRUE(FindControls(main, c));
  // A lookup would have been posted at the show, before this marker.
  ASSERT_TRUE(PostedMarker(c.field));
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_EQ(TextOf(c.field), texts::kDirectoryStoredText);

  PostMessageA(app, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(program.WaitMain(main));
  ASSERT_TRUE(WaitText(c.field, kMissingInstallShown));
  const RECT r = ScreenRect(main);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - Width(r)) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - Height(r)) / 2);
  EXPECT_EQ(FocusOf(main), c.button);
  EXPECT_FALSE(IsIconic(app));

  ASSERT_TRUE(lookup.SetInstallFolder("C:\\Other"));
  PostMessageA(app, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(Eventually("the application's window to be minimised", [&] { return IsIconic(app) != FALSE; }));
  PostMessageA(app, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(program.WaitMain(main));
  ASSERT_TRUE(PostedMarker(c.field));
  EXPECT_EQ(TextOf(c.field), kMissingInstallShown);
  CloseAndExpectExit(program, main);
}

// Closed from the taskbar's button before any restore: exit code 0 and no lookup, which would have
// brought up the error box of a value that is no text.
TEST(MinimisedStart, ClosedBeforeARestoreLooksNothingUp) {
  LookupValue lookup;
  ASSERT_TRUE(lookup.Set(REG_DWORD, std::string("\1\0\0\0", 4)));
  Program program;
  ASSERT_TRUE(program.Start(Setting("program"), StartOptions{"", "", SW_SHOWMINIMIZED}));
  ASSERT_EQ(WaitForInputIdle(program.Process(), kWaitMs), 0u);
  HWND app = nullptr;
  ASSERT_TRUE(Eventually("the application's window, minimised", [&] {
    app = program.App();
    return app && IsIconic(app);
  }));
  const HWND main = program.Main();
  ASSERT_TRUE(PostedMarker(Child(main, "Edit")));
  EXPECT_EQ(program.Box(), nullptr);
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_EQ(TextOf(Child(main, "Edit")), texts::kDirectoryStoredText);
  PostMessageA(app, WM_SYSCOMMAND, SC_CLOSE, 0);
  DWORD code = 1;
  ASSERT_TRUE(program.WaitExit(code));
  EXPECT_EQ(code, 0u);
}

// A build whose stored layout is cut short: the run time's box, no main window, exit code 1.
TEST(DamagedLayout, ShowsTheApplicationErrorAndEnds) {
  Program program;
  ASSERT_TRUE(program.Start(Setting("damaged")));
  HWND box = nullptr;
  ASSERT_TRUE(program.WaitBox(box));
  EXPECT_EQ(TextOf(box), libtexts::kApplicationErrorCaption);
  EXPECT_EQ(BoxButtons(box), "OK");
  EXPECT_FALSE(BoxMessage(box).empty());
  EXPECT_EQ(program.Main(), nullptr);
  PressKey(Plain(VK_RETURN));
  DWORD code = 0;
  ASSERT_TRUE(program.WaitExit(code));
  EXPECT_EQ(code, 1u);
}

// A build whose layout stores the button under another name: the declared field stays empty, which is a
// read error naming it in the same box, with exit code 1, not a crash.
TEST(DamagedLayout, AButtonUnderAnotherNameIsAReadErrorNamingTheField) {
  Program program;
  ASSERT_TRUE(program.Start(Setting("renamed")));
  HWND box = nullptr;
  ASSERT_TRUE(program.WaitBox(box));
  EXPECT_EQ(TextOf(box), libtexts::kApplicationErrorCaption);
  EXPECT_EQ(BoxButtons(box), "OK");
  EXPECT_EQ(BoxMessage(box), FormatText(libtexts::kComponentMissing, {"btnRunUpdateOrClose"}));
  EXPECT_EQ(program.Main(), nullptr);
  PressKey(Plain(VK_RETURN));
  DWORD code = 0;
  ASSERT_TRUE(program.WaitExit(code));
  EXPECT_EQ(code, 1u);
}

}  // namespace
