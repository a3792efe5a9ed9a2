// Focus, keys, closing and minimising of a form: input posted to the queue and handled by the loop.
#include "test_forms_support.h"

using namespace formtest;

namespace {

// Only queues the pair; nothing reacts until Pump runs. The first value is a repeat count of one,
// and 0xC0000001 adds bits 30 and 31, which mark a key that was down and is now released.
void PostKey(HWND target, UINT vk) {
  ::PostMessageA(target, WM_KEYDOWN, vk, 1);
  ::PostMessageA(target, WM_KEYUP, vk, 0xC0000001);
}

}  // namespace

TEST_F(FormTest, ShownCentredActiveWithTheFocusOnTheButton) {
  TTestForm* form = CreateAndShow();
  HWND h = form->Handle();
  // CreateAndShow shows the application window first and then calls Show, so a count of one also
  // rules out a second OnShow from the application window becoming visible.
  EXPECT_EQ(form->shown, 1);
  EXPECT_TRUE(::IsWindowVisible(h));
  EXPECT_EQ(::GetActiveWindow(), h);
  // BuildLayout writes the edit before the button, but gives the button TabOrder 0 and the edit 1,
  // so the focus must follow TabOrder and not creation order.
  EXPECT_EQ(::GetFocus(), form->btnGo->Handle()) << "first in tab order";
  const RECT r = WindowRect(h);
  // The layout asks for Left 10, which poScreenCenter overrides. A window 440 wide on a screen
  // 1024 wide starts at (1024 - 440) / 2 = 292; on a screen narrower than the window the result
  // would be negative and is held at 0.
  EXPECT_EQ(r.left, std::max(0L, (::GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2));
  EXPECT_EQ(r.top, std::max(0L, (::GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2));
}

TEST_F(FormTest, TabWalksButtonThenEditAndSkipsTheLabels) {
  TTestForm* form = CreateAndShow();
  ASSERT_EQ(::GetFocus(), form->btnGo->Handle());
  // Three steps for two tab stops: the second one shows that Tab wraps from the last control back
  // to the first.
  const HWND expected[] = {form->edtDir->Handle(), form->btnGo->Handle(), form->edtDir->Handle()};
  for (HWND next : expected) {
    PostKey(::GetFocus(), VK_TAB);
    Pump();
    EXPECT_EQ(::GetFocus(), next);
  }
  EXPECT_EQ(form->clicks, 0);
}

TEST_F(FormTest, EnterAndSpacePressTheButtonOnlyWhileItHasTheFocusAndEscapeDoesNothing) {
  TTestForm* form = CreateAndShow();
  HWND button = form->btnGo->Handle();
  HWND edit = form->edtDir->Handle();
  struct Case {
    const char* what;
    HWND focus;
    UINT key;
    int clicks;
  } cases[] = {
      {"Enter on the button", button, VK_RETURN, 1},  {"Space on the button", button, VK_SPACE, 1},
      {"Escape on the button", button, VK_ESCAPE, 0}, {"Enter in the field", edit, VK_RETURN, 0},
      {"Escape in the field", edit, VK_ESCAPE, 0},    {"Space in the field", edit, VK_SPACE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::SetFocus(c.focus);
    // The counter runs on across the cases, so each one compares the difference and not the total.
    const int before = form->clicks;
    PostKey(c.focus, c.key);
    // An edit takes its text from WM_CHAR, so the space is posted as a character too. The field is
    // read-only, and the check after the loop shows that its text stayed as it was.
    if (c.key == VK_SPACE) ::PostMessageA(c.focus, WM_CHAR, ' ', 1);
    Pump();
    EXPECT_EQ(form->clicks - before, c.clicks);
    EXPECT_TRUE(::IsWindow(form->Handle())) << "nothing closes the window";
    EXPECT_FALSE(app_->Terminated());
  }
  EXPECT_EQ(WindowText(edit), "edtDirectory");
}

TEST_F(FormTest, ClickRunsOnClick) {
  TTestForm* form = CreateAndShow();
  ::SendMessageA(form->btnGo->Handle(), BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(form->clicks, 1);
}

// Each way of closing on a fresh application: the first close ends the loop for good.
struct TCloseCase {
  // Also becomes the end of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* what;
  void (*close)(TTestForm*, HWND app);
};

const TCloseCase kCloseCases[] = {
    {"Close", [](TTestForm* f, HWND) { f->Close(); }},
    {"CloseBox", [](TTestForm* f, HWND) { ::PostMessageA(f->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"WmClose", [](TTestForm* f, HWND) { ::PostMessageA(f->Handle(), WM_CLOSE, 0, 0); }},
    {"TaskbarClose", [](TTestForm*, HWND app) { ::PostMessageA(app, WM_SYSCOMMAND, SC_CLOSE, 0); }},
};

class ClosingTheMainForm : public FormTest, public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(ClosingTheMainForm, InAnyWayEndsTheLoop) {
  TTestForm* form = CreateAndShow();
  // Fetched before the close, because IsWindow needs the old handle once the window is gone.
  HWND h = form->Handle();
  GetParam().close(form, app_->Handle());
  Pump();
  EXPECT_FALSE(::IsWindow(h)) << "destroyed";
  EXPECT_TRUE(app_->Terminated()) << "the loop ends";
}

// The full name of the first case is Ways/ClosingTheMainForm.InAnyWayEndsTheLoop/Close.
INSTANTIATE_TEST_SUITE_P(Ways, ClosingTheMainForm, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<TCloseCase>& info) {
                           return std::string(info.param.what);
                         });

TEST_F(FormTest, ClosedBeforeItWasEverShownItEndsWithoutOnShow) {
  // The minimised start: the application window minimised, the main form not shown yet.
  TTestForm* form = Create();
  HWND h = form->Handle();
  ::ShowWindow(app_->Handle(), SW_SHOWMINNOACTIVE);
  Pump();
  EXPECT_FALSE(::IsWindowVisible(h));
  ::PostMessageA(app_->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
  // Reads the form after its window is gone: the test relies on the close leaving the object
  // itself alive.
  EXPECT_EQ(form->shown, 0);
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_TRUE(app_->Terminated());
}

TEST_F(FormTest, FirstRestoreShowsTheFormOnceAndMinimisingHidesItBehindTheApplication) {
  // Create alone never calls Show, so the first show has to come from restoring the application
  // window.
  TTestForm* form = Create();
  HWND h = form->Handle();
  ::ShowWindow(app_->Handle(), SW_SHOWMINNOACTIVE);
  Pump();
  EXPECT_EQ(form->shown, 0) << "nothing happens while minimised";

  ::SendMessageA(app_->Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
  Pump();
  EXPECT_EQ(form->shown, 1);
  EXPECT_TRUE(::IsWindowVisible(h));
  EXPECT_FALSE(::IsIconic(app_->Handle()));

  // The form's minimise button minimises the application window, which hides the form.
  ::SendMessageA(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  Pump();
  EXPECT_TRUE(::IsIconic(app_->Handle()));
  EXPECT_FALSE(::IsWindowVisible(h));
  // The form is hidden, not iconic itself; only the application window takes the minimised state.
  EXPECT_FALSE(::IsIconic(h));

  ::SendMessageA(app_->Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
  Pump();
  EXPECT_TRUE(::IsWindowVisible(h));
  EXPECT_EQ(form->shown, 1) << "OnShow only at the first show";
  EXPECT_EQ(::GetFocus(), form->btnGo->Handle());
}

TEST_F(FormTest, DiscardQueuedInputDropsKeysAndClicksOnly) {
  TTestForm* form = CreateAndShow();
  HWND button = form->btnGo->Handle();
  ::PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ::PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  PostKey(button, VK_RETURN);
  PostKey(form->Handle(), VK_SPACE);
  // Alt+F4 and a click on the frame, to the form and to the application window, which another
  // window of the thread may have the focus of by the time the queue is read.
  const LPARAM altF4 = 1 | (static_cast<LPARAM>(::MapVirtualKeyA(VK_F4, 0)) << 16) | (1 << 29);
  // A discard that looked only at the form's own window would leave the application window's two
  // messages queued.
  for (HWND w : {form->Handle(), app_->Handle()}) {
    ::PostMessageA(w, WM_SYSKEYDOWN, VK_F4, altF4);
    ::PostMessageA(w, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  }
  ::PostMessageA(form->Handle(), kKnownMessage, 3, 0);
  form->DiscardQueuedInput();
  MSG left;
  // The null window covers the whole thread, and the key range includes WM_SYSKEYDOWN. PM_NOREMOVE
  // leaves the queue untouched for the Pump below.
  EXPECT_FALSE(::PeekMessageA(&left, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE)) << left.message;
  EXPECT_FALSE(::PeekMessageA(&left, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_NOREMOVE))
      << left.message;
  Pump();
  EXPECT_EQ(form->clicks, 0) << "the queued click and Enter are gone";
  EXPECT_TRUE(::IsWindow(form->Handle())) << "the queued Alt+F4 closed the form";
  // An ASSERT, because the next line indexes the first element and must not run on an empty
  // vector.
  ASSERT_EQ(form->known.size(), 1u) << "a posted message of another kind stays";
  EXPECT_EQ(form->known[0].WParam, 3u);

  // Without the discard, the same input presses the button twice.
  ::PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ::PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  PostKey(button, VK_RETURN);
  Pump();
  // One click from the mouse pair and one from Enter. This shows that the zero above came from the
  // discard and not from posted input that has no effect.
  EXPECT_EQ(form->clicks, 2);
}
