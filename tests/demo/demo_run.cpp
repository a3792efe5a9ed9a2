// The demo's headless run (tools/demo.sh): the update of the demo installation driven from outside as a
// user would do it, with pictures of the window before and after the run. The log and the button's text
// after the run go to files in the shots folder, for the demo to print, beside the run's log file
// (demo-run.log).
//   sep-demo-run.exe --program=EXE --install=DIR --shots=DIR
#include <gtest/gtest.h>
#include <windows.h>

#include "ProgramTexts.h"
#include "driver/Driver.h"
#include "driver/Setup.h"

namespace {

using namespace e2e;

TEST(Demo, RunsTheUpdate) {
  const std::string& shots = Setting("shots");
  Program program;
  // With a log file, which gets the lines the window does not show: the directory's source, the
  // exchanger's own code and the version it left.
  const std::string logFile = shots + "\\demo-run.log";
  DeleteFileA(logFile.c_str());
  StartOptions options;
  options.arguments = "\"/LOG=" + logFile + "\"";
  ASSERT_TRUE(program.Start(Setting("program"), options));
  HWND main = nullptr;
  ASSERT_TRUE(program.WaitMain(main));
  const HWND field = Child(main, "Edit"), button = Child(main, "Button"), log = Child(main, "Static", 2);
  ASSERT_TRUE(field && button && log);
  ASSERT_TRUE(WaitText(field, Setting("install") + "\\", false, 30000));
  // The text is there before the window has painted it; a picture taken now may show unpainted areas.
  RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  EXPECT_TRUE(SaveShot(main, shots + "\\window-before.bmp"));
  ASSERT_TRUE(SendClick(button, 120000)) << "the run did not return";
  const std::string text = TextOf(log), caption = TextOf(button);
  EXPECT_TRUE(WriteWholeFile(shots + "\\demo-log.txt", text));
  EXPECT_TRUE(WriteWholeFile(shots + "\\demo-button.txt", caption));
  EXPECT_TRUE(SaveShot(main, shots + "\\window-after.bmp"));
  EXPECT_EQ(caption, texts::kCloseCaption);
  PostClick(button);
  DWORD code = 1;
  ASSERT_TRUE(program.WaitExit(code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(WriteWholeFile(shots + "\\demo-exit.txt", std::to_string(code)));
}

}  // namespace
