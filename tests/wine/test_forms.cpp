// The form layer with real windows: a form built from a layout in memory, driven with SendMessage and
// read back through the windows themselves.
#include <cstdlib>

#include "test_forms_support.h"

using namespace formtest;

TEST_F(FormTest, BuildsTheWindowsFromTheLayout) {
  TTestForm* form = Create();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(app_->MainForm(), form) << "the first form is the main form";
  EXPECT_EQ(form->created, 1);
  EXPECT_NE(form->handleAtCreate, nullptr) << "the window exists from OnCreate on";
  EXPECT_EQ(form->shown, 0) << "not shown before Show";
  EXPECT_FALSE(::IsWindowVisible(form->Handle()));

  HWND h = form->Handle();
  EXPECT_EQ(WindowText(h), "Testfenster f\xFCr Formulare");
  EXPECT_EQ(::GetWindow(h, GW_OWNER), app_->Handle()) << "owned by the application window";
  EXPECT_EQ(WindowText(form->Label1->Handle()), "Quandelbrook 3 - Verzeichnis");
  EXPECT_EQ(WindowText(form->edtDir->Handle()), "edtDirectory");
  EXPECT_EQ(WindowText(form->btnGo->Handle()), "Update ausf\xFChren");
  EXPECT_EQ(WindowText(form->lblLog->Handle()), "") << "no caption stored: empty";
  for (HWND c :
       {form->Label1->Handle(), form->lblLog->Handle(), form->edtDir->Handle(), form->btnGo->Handle()}) {
    EXPECT_EQ(::GetParent(c), h);
    // The dialog keyboard handling of Windows turns Enter and Escape into the commands IDOK and
    // IDCANCEL, so a control with one of these numbers could be set off by a key press.
    EXPECT_NE(::GetDlgCtrlID(c), IDOK);
    EXPECT_NE(::GetDlgCtrlID(c), IDCANCEL);
  }

  // One font, the form's, in every control.
  const HFONT font = reinterpret_cast<HFONT>(::SendMessageA(form->btnGo->Handle(), WM_GETFONT, 0, 0));
  // WM_GETFONT gives null while a control still uses the system font, so this also proves that a
  // font was set at all.
  ASSERT_NE(font, nullptr);
  for (HWND c : {form->Label1->Handle(), form->lblLog->Handle(), form->edtDir->Handle()})
    EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageA(c, WM_GETFONT, 0, 0)), font);
  LOGFONTA lf = {};
  ASSERT_TRUE(::GetObjectA(font, sizeof lf, &lf));
  EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
  // A negative height means the height of the characters without internal leading, not of the
  // whole cell; -11 is 8 point at 96 dpi.
  EXPECT_EQ(lf.lfHeight, Scaled(-11));
  EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(lf.lfWeight, FW_NORMAL);
}

namespace {

// The LPARAM carries the address of the caller's counter. Returning TRUE keeps the enumeration
// going; FALSE would end it at the first window.
BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Counts the thread's top-level windows, hidden ones included. EnumThreadWindows leaves out child
// windows, so the test below asks a control for its handle as well.
int ThreadWindowCount() {
  int count = 0;
  ::EnumThreadWindows(::GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

}  // namespace

// The unattended run's application: the layout is loaded and its texts kept, the handlers run, and
// not one window comes into being, not even when a control's window is asked for.
TEST_F(FormTest, AWindowlessApplicationLoadsTheLayoutButMakesNoWindow) {
  // The fixture's own application goes first, so that its windows are not in the count. The later
  // counts are compared with this one, not with 0, as the thread may own windows that have nothing
  // to do with the form.
  app_.reset();
  const int before = ThreadWindowCount();
  app_ = std::make_unique<TApplication>(true);
  TTestForm* form = Create();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(app_->MainForm(), form);
  EXPECT_EQ(form->created, 1) << "OnCreate runs";
  EXPECT_EQ(form->handleAtCreate, nullptr);
  EXPECT_EQ(app_->Handle(), nullptr);
  EXPECT_EQ(form->btnGo->Handle(), nullptr);
  EXPECT_EQ(form->Label1->GetText(), "Quandelbrook 3 - Verzeichnis");
  EXPECT_EQ(form->edtDir->GetText(), "edtDirectory");

  // With no window to hold it, the text must be kept by the control itself, line break included.
  form->lblLog->SetText("Zeile 1\r\nZeile 2");
  EXPECT_EQ(form->lblLog->GetText(), "Zeile 1\r\nZeile 2");
  app_->SetTitle("Titel ohne Fenster");
  EXPECT_EQ(app_->GetTitle(), "Titel ohne Fenster");
  EXPECT_EQ(ThreadWindowCount(), before);
  form->Close();
  EXPECT_EQ(ThreadWindowCount(), before);
}

TEST_F(FormTest, ControlsHaveTheirStyles) {
  TTestForm* form = Create();
  const LONG log = ::GetWindowLongA(form->lblLog->Handle(), GWL_STYLE);
  // SS_LEFT is 0, so it cannot be tested as a bit: the type field is masked out and compared
  // whole. The same goes for BS_PUSHBUTTON below.
  EXPECT_EQ(log & SS_TYPEMASK, SS_LEFT) << "wraps at word boundaries, clipped at its lower edge";
  // Without SS_NOPREFIX an ampersand in the text would vanish and underline the character after
  // it.
  EXPECT_TRUE(log & SS_NOPREFIX);
  EXPECT_FALSE(log & WS_TABSTOP);
  const LONG label = ::GetWindowLongA(form->Label1->Handle(), GWL_STYLE);
  EXPECT_EQ(label & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
  EXPECT_TRUE(label & SS_NOPREFIX);
  EXPECT_FALSE(label & WS_TABSTOP);

  const LONG edit = ::GetWindowLongA(form->edtDir->Handle(), GWL_STYLE);
  EXPECT_TRUE(edit & ES_READONLY);
  EXPECT_TRUE(edit & ES_AUTOHSCROLL);
  EXPECT_TRUE(edit & WS_TABSTOP);
  EXPECT_TRUE(::GetWindowLongA(form->edtDir->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  // Read-only: typing changes nothing, selecting works.
  ::SendMessageA(form->edtDir->Handle(), WM_CHAR, 'x', 0);
  EXPECT_EQ(WindowText(form->edtDir->Handle()), "edtDirectory");
  ::SendMessageA(form->edtDir->Handle(), EM_SETSEL, 0, -1);
  DWORD from = 0, to = 0;
  ::SendMessageA(form->edtDir->Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                 reinterpret_cast<LPARAM>(&to));
  // EM_SETSEL from 0 to -1 selects everything, and "edtDirectory" has 12 characters.
  EXPECT_EQ(to - from, 12u);

  const LONG button = ::GetWindowLongA(form->btnGo->Handle(), GWL_STYLE);
  EXPECT_EQ(button & BS_TYPEMASK, BS_PUSHBUTTON) << "not a default push button";
  EXPECT_TRUE(button & WS_TABSTOP);
}

TEST_F(FormTest, EditAndLabelsTakeTheButtonFaceColour) {
  TTestForm* form = Create();
  HWND h = form->Handle();
  HDC dc = ::GetDC(h);
  for (HWND c : {form->edtDir->Handle(), form->Label1->Handle()}) {
    // A read-only edit field asks its parent with WM_CTLCOLORSTATIC, as a label does, so one
    // message serves both. The answer is the background brush; the text colours are set in the DC
    // on the way.
    const HBRUSH brush = reinterpret_cast<HBRUSH>(
        ::SendMessageA(h, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(c)));
    // GetSysColorBrush hands out the system's own shared brush, so the handles themselves can be
    // compared.
    EXPECT_EQ(brush, ::GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(::GetBkColor(dc), ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(::GetTextColor(dc), ::GetSysColor(COLOR_WINDOWTEXT));
  }
  ::ReleaseDC(h, dc);
}

// Colours other than the system's are drawn too: the form's background and a control's.
TEST_F(FormTest, DrawsEveryColourItIsGiven) {
  // The plain colour is in COLORREF order, red in the lowest byte: 0x00563412 is red 0x12, green
  // 0x34, blue 0x56. The two named colours must come out as what GetSysColor gives for them.
  struct Case {
    const char* name;
    TColor color;
    COLORREF drawn;
  } cases[] = {
      {"clBtnFace", clBtnFace, ::GetSysColor(COLOR_BTNFACE)},
      {"clWindow", clWindow, ::GetSysColor(COLOR_WINDOW)},
      {"an RGB colour", 0x00563412, RGB(0x12, 0x34, 0x56)},
  };
  TTestForm* form = Create();
  HWND h = form->Handle();
  // A 32-bit bitmap keeps every colour exactly, whatever the screen's depth.
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = 4;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  TGdiObject<HBITMAP> bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_TRUE(bitmap.IsValid());
  HDC dc = ::CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  // A bitmap cannot be deleted while it is selected into a DC, so the DC's first one is kept and
  // put back at the end.
  HGDIOBJ before = ::SelectObject(dc, bitmap.Get());
  const RECT r = {0, 0, 4, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->SetColor(c.color);
    ::FillRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    // The bitmap has just been blackened, so a handler that answers 1 without filling anything is
    // found out by the pixel check.
    EXPECT_EQ(::SendMessageA(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    EXPECT_EQ(::GetPixel(dc, 1, 1), c.drawn) << "the form's background";

    form->edtDir->SetColor(c.color);
    ::FillRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    // The message is sent by hand with the memory DC, so the field itself need not be painted. The
    // returned brush is then used to fill the bitmap, which shows its real colour.
    const HBRUSH brush = reinterpret_cast<HBRUSH>(::SendMessageA(
        h, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(form->edtDir->Handle())));
    ASSERT_NE(brush, nullptr);
    ::FillRect(dc, &r, brush);
    EXPECT_EQ(::GetPixel(dc, 1, 1), c.drawn) << "the field's background";
    EXPECT_EQ(::GetBkColor(dc), c.drawn) << "behind the field's text";
  }
  ::SelectObject(dc, before);
  ::DeleteDC(dc);
}

TEST_F(FormTest, AutoSizeLabelFollowsItsText) {
  TTestForm* form = Create();
  TLabel* label = form->Label1;
  const TBounds before = ChildBounds(label->Handle());
  EXPECT_GT(before.Width, 0);
  EXPECT_EQ(before.Left, Scaled(8));
  EXPECT_EQ(before.Top, Scaled(20));

  label->SetCaption(label->GetCaption() + label->GetCaption());
  const TBounds longer = ChildBounds(label->Handle());
  // Twice the text is about twice as wide; asking for more than one and a half times leaves room
  // for rounding and for spacing where the halves meet.
  EXPECT_GT(longer.Width, before.Width + before.Width / 2);
  EXPECT_EQ(longer.Height, before.Height);
  EXPECT_EQ(longer.Left, before.Left) << "anchored left: grows to the right";

  label->SetCaption("");
  EXPECT_EQ(ChildBounds(label->Handle()).Width, 0);

  // The log label does not size itself: its area stays however long the text grows.
  const TBounds log = ChildBounds(form->lblLog->Handle());
  std::string text;
  // Forty lines are far more than the label can show, so a label that sized itself would have to
  // change its bounds.
  for (int i = 0; i < 40; ++i) text += "Zeile " + std::to_string(i) + " mit einigen W\xF6rtern\r\n";
  form->lblLog->SetCaption(text);
  EXPECT_EQ(ChildBounds(form->lblLog->Handle()), log);
  EXPECT_EQ(form->lblLog->GetCaption(), text) << "the whole text stays readable from the window";
}

TEST_F(FormTest, MessageTableDispatchesKnownNumbersAndPassesTheRestOn) {
  TTestForm* form = Create();
  HWND h = form->Handle();
  // SendMessage to a window of the same thread calls its procedure directly, so the result and the
  // recorded message are there at once, without the loop.
  EXPECT_EQ(::SendMessageA(h, kKnownMessage, 5, 6), 42) << "the handler's result";
  ASSERT_EQ(form->known.size(), 1u);
  EXPECT_EQ(form->known[0].Msg, kKnownMessage);
  EXPECT_EQ(form->known[0].WParam, 5u);
  EXPECT_EQ(form->known[0].LParam, 6);

  EXPECT_EQ(::SendMessageA(h, kUnknownMessage, 5, 6), 0) << "the default handling";
  EXPECT_EQ(form->known.size(), 1u);

  // A posted one reaches the handler through the loop.
  ASSERT_TRUE(::PostMessageA(h, kKnownMessage, 7, 0));
  // A posted message only lies in the queue until the loop fetches it, so the handler has not run
  // before this.
  Pump();
  ASSERT_EQ(form->known.size(), 2u);
  EXPECT_EQ(form->known[1].WParam, 7u);

  // Default handling of what the table does not name still works.
  ::SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Neu"));
  EXPECT_EQ(form->GetCaption(), "Neu");
}

// A form's own handlers see its window's end when it is closed, and the form forgets the window even
// so; when the form object itself is destroyed, the class derived from it has gone first, and none of
// its handlers runs.
TEST_F(FormTest, HandlersSeeAClosedWindowButNeverAFormBeingDestroyed) {
  TTestForm* form = Create();
  TTestForm* second = Create();
  // The form to be closed must not be the main one, because the application and the main form are
  // still needed for the steps below.
  ASSERT_NE(second, app_->MainForm());
  // The handle is noted beforehand: once closed, the form no longer knows it, and IsWindow needs
  // the old value. The same is done for the other two forms.
  HWND window = second->Handle();
  second->Close();
  EXPECT_EQ(TTestForm::ncDestroys, 1);
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_FALSE(second->HandleAllocated()) << "the handler did not keep the form from forgetting its window";

  TTestForm* third = Create();
  window = third->Handle();
  delete third;
  EXPECT_FALSE(::IsWindow(window));
  window = form->Handle();
  app_.reset();  // the main form goes with the application
  EXPECT_FALSE(::IsWindow(window));
  // Still the 1 from closing the second form: neither deleting the third nor the end of the main
  // form has reached the handler in TTestForm.
  EXPECT_EQ(TTestForm::ncDestroys, 1);
  EXPECT_EQ(TTestForm::handledWhenGone, 0);
}

TEST_F(FormTest, ErrorInAHandlerGoesToTheStandardErrorBox) {
  struct Case {
    TFailure failure;
    const char* text;
  } cases[] = {
      {TFailure::Error, "Kaputt."},
      {TFailure::ExceptionEndingInQuote, "Ung\xFCltiger Datentyp f\xFCr 'Exec'"},  // "'" sorts before "."
      {TFailure::OutOfMemory, "Nicht gen\xFCgend Arbeitsspeicher."},
      {TFailure::Other, "Unerwarteter interner Fehler."},
  };
  TTestForm* form = CreateAndShow();
  app_->SetTitle("Titel der Anwendung");
  // The title is the taskbar button's text and the box's caption.
  EXPECT_EQ(WindowText(app_->Handle()), "Titel der Anwendung");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The catcher must be at work before the message is sent: the box is modal, so SendMessage
    // does not return until something has closed it.
    TBoxCatcher catcher(form->Handle());
    ::SendMessageA(form->Handle(), kThrowMessage, static_cast<WPARAM>(c.failure), 0);
    const TBoxSeen seen = catcher.Stop();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.caption, "Titel der Anwendung");
    EXPECT_EQ(seen.text, c.text);
    EXPECT_EQ(seen.owner, app_->Handle());
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.okButton);
    EXPECT_TRUE(seen.errorIcon);
    // A message box by itself disables only its owner, here the application window. That the form
    // is disabled too, and enabled again afterwards, has to be arranged separately.
    EXPECT_FALSE(seen.mainFormEnabled) << "modal for the whole program";
    EXPECT_TRUE(::IsWindowEnabled(form->Handle())) << "usable again afterwards";
    EXPECT_TRUE(::IsWindow(form->Handle()));
  }
  // And the loop goes on.
  ::PostMessageA(form->Handle(), kKnownMessage, 1, 0);
  Pump();
  EXPECT_EQ(form->known.size(), 1u);
}

TEST_F(FormTest, ErrorInOnCreateIsShownAndCreationGoesOn) {
  // Set on the class, not on an object: OnCreate runs inside Create, before the test has a form to
  // set anything on.
  TTestForm::failOnCreate = TFailure::Error;
  TBoxCatcher catcher;
  TTestForm* form = Create();
  const TBoxSeen seen = catcher.Stop();
  EXPECT_TRUE(seen.found);
  EXPECT_EQ(seen.text, "Kaputt.");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(app_->MainForm(), form);
  EXPECT_EQ(form->created, 1);
  EXPECT_NE(form->btnGo->Handle(), nullptr);
}

TEST_F(FormTest, ErrorInOnShowIsShownAndTheWindowIsStillCentredAndShown) {
  TTestForm::failOnShow = TFailure::Error;
  TTestForm* form = Create();
  TBoxCatcher catcher;
  form->Show();
  const TBoxSeen seen = catcher.Stop();
  EXPECT_TRUE(seen.found);
  EXPECT_EQ(seen.text, "Kaputt.");
  EXPECT_FALSE(form->visibleAtShow) << "OnShow runs before the window becomes visible";
  EXPECT_TRUE(::IsWindowVisible(form->Handle()));
  const RECT r = WindowRect(form->Handle());
  // Centred, but never left of or above the screen: a window 440 wide on a screen 1024 wide starts
  // at 292, and one wider than the screen starts at 0, not at a negative position.
  EXPECT_EQ(r.left, std::max(0L, (::GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2));
  EXPECT_EQ(r.top, std::max(0L, (::GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2));
}

// An error thrown in OnCreate is shown and the form lives on, but one from reading the layout must
// reach the caller of Create. Both cases run on the same application, so a form left over from the
// first would also upset the checks of the second.
TEST_F(FormTest, LayoutErrorsLeaveByExceptionWithoutABox) {
  struct Case {
    const char* what;
    TLayoutOptions options;
    const char* message;
  } cases[] = {
      {"unknown property", {true, 432, 189, "Unbekannt"}, "Eigenschaft Unbekannt existiert nicht"},
      {"unknown handler", {true, 432, 189, "", "Fehlt"}, "Methode Fehlt nicht gefunden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBoxCatcher catcher;
    try {
      Create(c.options);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_FALSE(catcher.Stop().found);
    EXPECT_EQ(app_->MainForm(), nullptr);
    EXPECT_EQ(app_->ComponentCount(), 0u) << "the half-built form is gone";
  }
}

TEST_F(FormTest, ConstraintsFixTheSize) {
  TTestForm* form = CreateAndShow();
  HWND h = form->Handle();
  const int32_t w = Scaled(440), ht = Scaled(218);
  RECT r = WindowRect(h);
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, ht);

  MINMAXINFO info = {};
  // The maximum starts at 4000 and the other fields at 0, values that the constraints do not give,
  // so a field that the form fails to fill in stands out.
  info.ptMaxTrackSize = {4000, 4000};
  ::SendMessageA(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, w);
  EXPECT_EQ(info.ptMinTrackSize.y, ht);
  EXPECT_EQ(info.ptMaxTrackSize.x, w);
  EXPECT_EQ(info.ptMaxTrackSize.y, ht);
  EXPECT_EQ(info.ptMaxSize.x, w);
  EXPECT_EQ(info.ptMaxSize.y, ht);

  // Resized from outside, by the size command's drag or by a program: the size stays.
  ::SetWindowPos(h, nullptr, 0, 0, 800, 100, SWP_NOMOVE | SWP_NOZORDER);
  // At 96 dpi, 800 is above the fixed width of 440 and 100 is below the fixed height of 218, so
  // one call tries both the upper and the lower limit.
  r = WindowRect(h);
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, ht);

  // Maximise from the title bar: nothing happens, not even the maximised state.
  const RECT before = WindowRect(h);
  ::SendMessageA(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  Pump();
  EXPECT_FALSE(::IsZoomed(h));
  const RECT afterCommand = WindowRect(h);
  EXPECT_TRUE(::EqualRect(&before, &afterCommand));

  // Maximised by a program: place and size stay.
  ::ShowWindow(h, SW_MAXIMIZE);
  Pump();
  // On this route only the rectangle is checked, not IsZoomed: the window may count as maximised
  // as long as it neither moves nor grows.
  r = WindowRect(h);
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, ht);
  EXPECT_EQ(r.left, before.left);
  EXPECT_EQ(r.top, before.top);
}

TEST_F(FormTest, AnchoredEdgesKeepTheirDesignedDistances) {
  // Designed for a client area 40 x 20 smaller than the real one: right-anchored edges move by the
  // difference, whatever the real client area is. The short label leaves the field where designed.
  TTestForm* form = Create({false, 392, 169, {}, "ButtonClick", "Verzeichnis"});
  HWND h = form->Handle();
  RECT client;
  ::GetClientRect(h, &client);
  // How far the real client area exceeds the designed one. At 96 dpi a client area of 432 x 189
  // gives dw 40 and dh 20, so the log label, anchored on all four sides, should be 445 x 115 with
  // its left and top edges still at 16 and 82.
  const int32_t dw = client.right - Scaled(392), dh = client.bottom - Scaled(169);
  EXPECT_EQ(ChildBounds(form->lblLog->Handle()),
            (TBounds{Scaled(16), Scaled(82), Scaled(405) + dw, Scaled(95) + dh}));
  // The field follows the right edge only, so dw goes into its width and dh nowhere. The button
  // below takes neither and stays where it was designed.
  EXPECT_EQ(ChildBounds(form->edtDir->Handle()),
            (TBounds{Scaled(144), Scaled(16), Scaled(272) + dw, Scaled(21)}));
  EXPECT_EQ(ChildBounds(form->btnGo->Handle()), (TBounds{Scaled(182), Scaled(54), Scaled(131), Scaled(25)}));

  // And again after the window has been resized (it is not constrained here).
  ::SetWindowPos(h, nullptr, 0, 0, 600, 400, SWP_NOMOVE | SWP_NOZORDER);
  ::GetClientRect(h, &client);
  // Measured from the designed size again, not from the size before the resize: the distances must
  // hold against the design, without errors adding up from one resize to the next.
  const int32_t dw2 = client.right - Scaled(392), dh2 = client.bottom - Scaled(169);
  EXPECT_EQ(ChildBounds(form->lblLog->Handle()),
            (TBounds{Scaled(16), Scaled(82), Scaled(405) + dw2, Scaled(95) + dh2}));
  EXPECT_EQ(ChildBounds(form->edtDir->Handle()).Width, Scaled(272) + dw2);
}

TEST_F(FormTest, ReportsTheScreenResolutionItScaledTo) {
  TTestForm* form = Create();
  // The session's resolution: 96 unless the run set up another, which proves that the scaled cases
  // really scaled.
  const char* expected = std::getenv("SEP_EXPECT_DPI");
  EXPECT_EQ(form->ScreenDpi(), expected != nullptr ? std::atoi(expected) : 96);
  EXPECT_EQ(form->DesignDpi(), 96);
  EXPECT_EQ(ChildBounds(form->btnGo->Handle()), (TBounds{Scaled(182), Scaled(54), Scaled(131), Scaled(25)}));
  // The limits have to be scaled with the controls: one left at its designed 440 on a finer screen
  // would cut off a layout that has grown.
  EXPECT_EQ(form->Constraints().MaxWidth, Scaled(440));
}

namespace {

// The extent of a window's text in the font the window draws with.
SIZE DrawnTextExtent(HWND w) {
  const HFONT font = reinterpret_cast<HFONT>(::SendMessageA(w, WM_GETFONT, 0, 0));
  const std::string text = WindowText(w);
  SIZE size = {};
  HDC dc = ::GetDC(w);
  // A DC from GetDC normally starts with the system font, not the window's, so the measurement
  // would be wrong without this. The previous font goes back before the DC is released.
  const HGDIOBJ previous = ::SelectObject(dc, font);
  ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, previous);
  ::ReleaseDC(w, dc);
  return size;
}

struct TLabelCase {
  const char* caption;
  // Fits expects the field at its designed left edge, Reaches expects it pushed to the right by
  // the label. Either leaves the position open, and then only the rules common to the cases are
  // checked.
  enum { Fits, Reaches, Either } field;  // whether the label fits before the field's designed edge
};

class DirectoryLabel : public FormTest, public ::testing::WithParamInterface<TLabelCase> {};

}  // namespace

TEST_P(DirectoryLabel, IsWholeAndClearOfTheField) {
  TLayoutOptions options;
  options.directoryLabel = GetParam().caption;
  TTestForm* form = Create(options);
  HWND label = form->Label1->Handle();
  const TBounds l = ChildBounds(label);
  const TBounds f = ChildBounds(form->edtDir->Handle());
  const SIZE text = DrawnTextExtent(label);
  EXPECT_LE(text.cx, l.Width) << "measured in another font than the one drawn";
  EXPECT_LE(text.cy, l.Height);
  // Together with the check on cx above, this allows just two widths: that of the text, or one
  // pixel more.
  EXPECT_GE(text.cx, l.Width - 1) << "sized to its text";
  EXPECT_LT(l.Left + l.Width, f.Left);

  RECT client;
  ::GetClientRect(form->Handle(), &client);
  // As designed at 96 dpi, 432 - (144 + 272) is 16. A label ending at 220 would move the field to
  // 228, and the field must then shrink to 188 to keep these 16.
  EXPECT_EQ(client.right - (f.Left + f.Width), Scaled(16)) << "the right edge stays anchored";
  EXPECT_EQ(f.Top, Scaled(16));
  EXPECT_EQ(f.Height, Scaled(21));
  if (GetParam().field == TLabelCase::Fits) {
    EXPECT_EQ(f.Left, Scaled(144));
  } else if (GetParam().field == TLabelCase::Reaches) {
    EXPECT_EQ(f.Left, l.Left + l.Width + Scaled(8));
  }
  EXPECT_EQ(ChildBounds(form->btnGo->Handle()), (TBounds{Scaled(182), Scaled(54), Scaled(131), Scaled(25)}))
      << "nothing else moves";
  EXPECT_EQ(l.Left, Scaled(8));
}

INSTANTIATE_TEST_SUITE_P(Captions, DirectoryLabel,
                         ::testing::Values(TLabelCase{"Verzeichnis", TLabelCase::Fits},
                                           TLabelCase{"Quandelbrook 3 - Installationsverzeichnis",
                                                      TLabelCase::Reaches},
                                           // Wider or narrower than designed, by the fonts at hand.
                                           TLabelCase{"Quandelbrook 3 - Verzeichnis", TLabelCase::Either}));

namespace {

// What a window shows of its client area once it has painted: which rows hold anything but the
// background, and the pixels to compare.
struct TPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  std::vector<int> inkRows;
  // There is no range check: x must be below width and y below height. The cast comes before the
  // multiplication, so the index is computed as size_t.
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Makes the window paint at once, copies its client area into a 32-bit bitmap and notes the rows
// with ink. RDW_UPDATENOW matters: without it the painting would wait for the message loop, and
// the copy would show the old content.
TPicture Capture(HWND w, COLORREF background) {
  ::RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  RECT r;
  ::GetClientRect(w, &r);
  TPicture p;
  p.width = r.right;
  p.height = r.bottom;
  BITMAPINFO info = {};
  // The negative height makes the bitmap top-down, so row 0 is the top row of the window. At 32
  // bits a pixel the rows need no padding, and the pixels can be copied as one run.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), p.width, -p.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC screen = ::GetDC(w);
  HDC memory = ::CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ previous = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, p.width, p.height, screen, 0, 0, SRCCOPY);
  ::GdiFlush();
  // GDI may hold drawing calls back in a batch, so the bits are good to read only after the flush.
  // They belong to the bitmap and must be copied before it is deleted.
  const auto* first = static_cast<const uint32_t*>(bits);
  p.pixels.assign(first, first + static_cast<size_t>(p.width) * p.height);
  ::SelectObject(memory, previous);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(w, screen);
  // COLORREF has red in its lowest byte, the bitmap's pixel has blue there: RGB(0x12, 0x34, 0x56)
  // is 0x563412 as a COLORREF but 0x123456 as a pixel. The top byte of a pixel carries no colour
  // and is masked off in the comparison.
  const uint32_t bg = (GetRValue(background) << 16) | (GetGValue(background) << 8) | GetBValue(background);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if ((p.At(x, y) & 0xFFFFFF) != bg) {
        // One differing pixel is enough, so a row is entered once. The rows come in rising order,
        // which makes front() the highest and back() the lowest row with ink.
        p.inkRows.push_back(y);
        break;
      }
  return p;
}

// The height of a line in the window's own font, ascent plus descent without external leading. The
// log test uses it as the step from one line to the next.
int LineHeight(HWND w) {
  HDC dc = ::GetDC(w);
  const HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageA(w, WM_GETFONT, 0, 0)));
  TEXTMETRICA tm = {};
  ::GetTextMetricsA(dc, &tm);
  ::SelectObject(dc, previous);
  ::ReleaseDC(w, dc);
  return tm.tmHeight;
}

}  // namespace

TEST_F(FormTest, LogShowsItsNewestLinesWholeWhenTheTextIsTallerThanTheLabel) {
  TTestForm* form = CreateAndShow();
  TLabel* log = form->lblLog;
  log->SetShowEnd(true);
  HWND h = log->Handle();
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const int line = LineHeight(h);
  ASSERT_GT(line, 0);

  // Alone it fits, and stands at the top as the system draws it.
  const std::string newest = "Fertig! Quandelbrook 3 sollte jetzt gestartet werden.";
  log->SetCaption(newest);
  // The reference picture: the newest line by itself, against which the bottom of the full log is
  // compared pixel by pixel.
  const TPicture alone = Capture(h, face);
  ASSERT_FALSE(alone.inkRows.empty()) << "nothing drawn";
  const int top = alone.inkRows.front(), bottom = alone.inkRows.back();
  EXPECT_LT(bottom, line);

  // Under a long log, with lines that wrap, it is the last thing drawn, whole and low in the label.
  std::string text;
  for (int i = 0; i < 6; ++i)
    text += "Fehler bei Update (Datei C:\\Programme\\Quandelbrook 3\\ein recht langer Ordnername " +
            std::to_string(i) + "\\QBExeExchange.exe nicht gefunden)\r\n";
  text += newest;
  log->SetCaption(text);
  const TPicture full = Capture(h, face);
  ASSERT_FALSE(full.inkRows.empty()) << "nothing drawn";
  const int last = full.inkRows.back();
  // Ink seldom reaches the very edge, as whole lines rarely fill the label exactly and letters may
  // end above the line's lower edge; less than a line of space is allowed.
  EXPECT_GE(last, full.height - line) << "the newest line is not at the lower edge";
  const int shift = last - bottom;
  // A negative shift could make the loop below read above row 0. At the other end, bottom + shift
  // is last, so the rows stay inside the picture.
  ASSERT_GE(shift, 0);
  int differing = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = 0; x < full.width; ++x)
      if (alone.At(x, y) != full.At(x, y + shift)) ++differing;
  EXPECT_EQ(differing, 0) << "the lowest line drawn is not the newest one, whole";
  EXPECT_EQ(shift % line, 0) << "not placed in whole lines from the top: the top line is cut";
  EXPECT_EQ(log->GetCaption(), text) << "the window text stays whole";

  // Once the text fits again, it stands at the top again.
  log->SetCaption(newest);
  // The text is the same as in the first picture, so equal ink rows are enough to show that it is
  // back at the top.
  EXPECT_EQ(Capture(h, face).inkRows, alone.inkRows);
}
