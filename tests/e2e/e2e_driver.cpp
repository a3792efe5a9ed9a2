// The driver library itself, against a small window of our own: what it reads, every way it delivers
// clicks and keys, boxes, exit codes, that its markers wait for what came before them, and that a wait
// that never comes fails in time and names what it waited for.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "driver/Driver.h"
#include "driver/Setup.h"
#include "fixture/FixtureTexts.h"

namespace {

using namespace e2e;

std::string Log(int clicks) {
  std::string log;
  for (int i = 0; i < clicks; ++i) log += std::string(log.empty() ? "" : "\r\n") + fixture::kClickLine;
  return log;
}

class FixtureWindow : public ::testing::Test {
 protected:
  void Start(const std::string& arguments = "", int show = -1) {
    ASSERT_TRUE(program_.Start(Setting("fixture"), StartOptions{arguments, "", show}));
    ASSERT_TRUE(program_.WaitMain(main_));
    field_ = Child(main_, "Edit");
    button_ = Child(main_, "Button");
    log_ = Child(main_, "Static", 2);
    ASSERT_TRUE(field_ && button_ && log_);
  }
  void ExpectExit(DWORD want) {
    DWORD code = want + 1;
    ASSERT_TRUE(program_.WaitExit(code));
    EXPECT_EQ(code, want);
  }

  Program program_;
  HWND main_ = nullptr, field_ = nullptr, button_ = nullptr, log_ = nullptr;
};

TEST_F(FixtureWindow, ReadsAndDrives) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(TextOf(main_), fixture::kMainTitle);
  const HWND app = program_.App();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(TextOf(app), fixture::kAppTitle);
  EXPECT_FALSE(IsWindowVisible(app));
  EXPECT_EQ(NameOf(program_, GetWindow(main_, GW_OWNER)), "app");
  EXPECT_EQ(NameOf(program_, FocusOf(main_)), "Button");
  EXPECT_EQ(NameOf(program_, log_), "Static#2");
  EXPECT_EQ(TextOf(field_), fixture::kFieldText);
  EXPECT_EQ(GetDlgCtrlID(button_), fixture::kButtonId);
  const RECT field = RectInParent(field_);
  EXPECT_EQ(field.left, 90);
  EXPECT_EQ(field.top, 8);
  EXPECT_EQ(field.right - field.left, 180);
  EXPECT_EQ(field.bottom - field.top, 21);

  PressKey(Plain(VK_TAB));
  ASSERT_TRUE(WaitFocus(main_, field_));
  PostKey(field_, Plain(VK_TAB));
  ASSERT_TRUE(WaitFocus(main_, button_));

  ASSERT_TRUE(SendClick(button_));
  EXPECT_EQ(StoredText(log_), Log(1)) << "a sent click is handled when it returns";
  PostClick(button_);
  RealClick(button_);
  ASSERT_TRUE(WaitText(log_, Log(3)));
  PressKey(Plain(VK_ESCAPE));
  PostKey(button_, Plain(VK_ESCAPE));
  ASSERT_TRUE(WaitText(log_, Log(3) + "\r\n" + fixture::kEscapeLine + "\r\n" + fixture::kEscapeLine));

  // The window keeps its size.
  ASSERT_TRUE(SetWindowPos(main_, nullptr, 5, 6, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE));
  const RECT r = ScreenRect(main_);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 200);
  PressKey(Alt(VK_F4));
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
}

// Input given to a held program queues and is all handled once it goes on; meanwhile the stored text
// can be read without its thread.
TEST_F(FixtureWindow, QueuesInputWhileTheProgramIsHeld) {
  ASSERT_NO_FATAL_FAILURE(Start("code=3"));
  program_.Suspend();
  PostClick(button_, 3);
  EXPECT_EQ(StoredText(log_), "");
  program_.Resume();
  ASSERT_TRUE(WaitText(log_, Log(3)));
  PostMessageA(main_, WM_CLOSE, 0, 0);
  ASSERT_NO_FATAL_FAILURE(ExpectExit(3));
}

// The markers come back only after what was given before them: each click blocks the fixture for half
// a second, and the clicks were queued while it was held.
TEST_F(FixtureWindow, MarkersComeBackAfterTheInputBeforeThem) {
  ASSERT_NO_FATAL_FAILURE(Start("busy"));
  program_.Suspend();
  PostClick(button_, 2);
  program_.Resume();
  ASSERT_TRUE(PostedMarker(field_));
  EXPECT_EQ(StoredText(log_), Log(2)) << "the posted marker came back before the posted clicks";

  program_.Suspend();
  RealClick(button_, 2);
  program_.Resume();
  ASSERT_TRUE(RealMarker(main_));
  EXPECT_EQ(StoredText(log_), Log(4)) << "the real marker came back before the real clicks";
  PostMessageA(main_, WM_CLOSE, 0, 0);
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
}

// A box: caption, text, buttons, owner and icon; pressing its button closes it.
TEST_F(FixtureWindow, ReadsABoxAndAnswersIt) {
  ASSERT_TRUE(program_.Start(Setting("fixture"), StartOptions{"box", "", SW_SHOWMINNOACTIVE}));
  HWND box = nullptr;
  ASSERT_TRUE(program_.WaitBox(box));
  main_ = program_.Main();
  EXPECT_TRUE(IsIconic(main_));
  EXPECT_EQ(TextOf(box), fixture::kBoxCaption);
  EXPECT_EQ(BoxMessage(box), fixture::kBoxMessage);
  EXPECT_EQ(BoxButtons(box), "OK");
  EXPECT_EQ(NameOf(program_, GetWindow(box, GW_OWNER)), "app");
  EXPECT_EQ(IconName(BoxIcon(box)), "error");
  PostClick(ChildWithText(box, "Button", "OK"));
  ASSERT_TRUE(program_.WaitNoBox());
  ASSERT_TRUE(WaitText(Child(main_, "Static", 2), fixture::kBoxClosedLine));
  PostMessageA(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
}

// Real drags and clicks on the frame, moving and maximising: a window that may change its size does,
// so that the program's tests can trust a size that stays.
TEST_F(FixtureWindow, DrivesTheFrame) {
  ASSERT_NO_FATAL_FAILURE(Start("free"));
  auto rectIs = [&](long l, long t, long w, long h) {
    RECT r{};
    return Eventually(
        "the window at " + std::to_string(l) + ", " + std::to_string(t) + " sized " + std::to_string(w) +
            " x " + std::to_string(h),
        [&] {
          r = ScreenRect(main_);
          return r.left == l && r.top == t && r.right - r.left == w && r.bottom - r.top == h;
        },
        [&] {
          return "it is at " + std::to_string(r.left) + ", " + std::to_string(r.top) + " sized " +
                 std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top);
        });
  };
  DragFramePart(main_, HTBOTTOMRIGHT, 60, 40);
  ASSERT_TRUE(rectIs(10, 10, 360, 240));
  SetWindowPos(main_, nullptr, 20, 30, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(rectIs(20, 30, 400, 300));
  PostMessageA(main_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ASSERT_TRUE(Eventually("the window to be maximised", [&] { return IsZoomed(main_) != FALSE; }));
  PostMessageA(main_, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(rectIs(20, 30, 400, 300));
  ClickFramePart(main_, HTCLOSE);
  ASSERT_NO_FATAL_FAILURE(ExpectExit(0));
}

// A wait that never comes fails in time, naming what it waited for and what there was.
TEST_F(FixtureWindow, AWaitThatNeverComesFailsInTime) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const DWORD start = GetTickCount();
  const auto result = WaitText(field_, "never", false, 800);
  const DWORD took = GetTickCount() - start;
  EXPECT_FALSE(result);
  EXPECT_GE(took, 800u);
  EXPECT_LT(took, 5000u);
  const std::string message = result.message();
  EXPECT_EQ(message.rfind("timed out after ", 0), 0u) << message;
  EXPECT_NE(message.find(" ms waiting for the Edit's text to be 'never' (it is 'C:\\\\Q3\\\\')"),
            std::string::npos)
      << message;
}

// A program left running when its object goes is ended, so that a failing test leaves none behind.
TEST(FixtureProgram, EndsWithItsObject) {
  HANDLE process = nullptr;
  {
    Program program;
    ASSERT_TRUE(program.Start(Setting("fixture")));
    HWND main = nullptr;
    ASSERT_TRUE(program.WaitMain(main));
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), program.Process(), GetCurrentProcess(), &process,
                                SYNCHRONIZE, FALSE, 0));
  }
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
  CloseHandle(process);
}

}  // namespace
