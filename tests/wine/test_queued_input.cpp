// The real program, started as a user would: keys and clicks queued while a run blocks the window
// must not act once it returns. Messages are posted to the program's windows while the stand-in
// exchanger still runs, with the program's thread held so that all of them queue in a known order.
//   test_queued_input PROGRAM STANDIN
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ProgramTexts.h"
#include "exchanger_files.h"
#include "win/Handles.h"

namespace {

std::string gProgram;
std::string gStandin;

// Wine runs Unix paths only in their DOS form.
std::string DosPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string dos = "Z:" + path;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

bool WriteText(const std::string& path, const std::string& text) {
  THandle f(
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD n = 0;
  return f.IsValid() && WriteFile(f.Get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr) &&
         n == text.size();
}

// Polls for something that must come, up to `ms`.
template <typename F>
bool WaitUntil(F done, DWORD ms = 20000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
  return true;
}

// A window of another thread: a sent message waits for that thread, so never for ever.
std::string TextOf(HWND w) {
  char buf[1024];
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 500,
                           &n))
    return "<no answer>";
  return std::string(buf, n);
}

struct TFound {
  DWORD pid;
  const char* className;
  HWND window;
};

BOOL CALLBACK MatchWindow(HWND w, LPARAM p) {
  auto& f = *reinterpret_cast<TFound*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  char cls[64];
  if (owner == f.pid && GetClassNameA(w, cls, sizeof cls) && lstrcmpA(cls, f.className) == 0) {
    f.window = w;
    return FALSE;
  }
  return TRUE;
}

HWND TopWindowOf(DWORD pid, const char* className) {
  TFound found{pid, className, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&found));
  return found.window;
}

std::vector<HWND> ChildrenOfClass(HWND parent, const char* className) {
  std::vector<HWND> out;
  for (HWND c = FindWindowExA(parent, nullptr, className, nullptr); c != nullptr;
       c = FindWindowExA(parent, c, className, nullptr))
    out.push_back(c);
  return out;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// An installation folder with the stand-in as the exchanger, registered where the program looks.
class QueuedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    dir_ = std::string(temp) + "sep-queued-" + std::to_string(GetCurrentProcessId()) + "\\";
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
    ASSERT_TRUE(CopyFileA(DosPath(gStandin).c_str(), (dir_ + texts::kExchangerFileName).c_str(), FALSE));
    // Long enough for the posts to land while the run still waits; the test checks that they did.
    ASSERT_TRUE(WriteText(dir_ + "exchanger-config.txt", "sleep_ms=3000 exit=0"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, texts::kRegistryKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const std::string exec = dir_ + texts::kApplicationExe;
    RegSetValueExA(key, texts::kRegistryValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(exec.c_str()),
                   static_cast<DWORD>(exec.size() + 1));
    RegCloseKey(key);
  }
  void TearDown() override {
    if (process_.IsValid() && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
      if (main_ != nullptr) PostMessageA(main_, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process_.Get(), 10000) != WAIT_OBJECT_0) TerminateProcess(process_.Get(), 9);
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, texts::kRegistryKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, texts::kRegistryValue);
      RegCloseKey(key);
    }
    for (const char* name :
         {texts::kExchangerFileName, texts::kPackageFileName, "exchanger-config.txt", "exchanger-record.txt"})
      DeleteFileA((dir_ + name).c_str());
    RemoveDirectoryA(dir_.c_str());
  }

  // Starts the program and waits until its lookup has filled the field.
  void Start() {
    std::string command = "\"" + DosPath(gProgram) + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, dir_.c_str(), &si, &pi))
        << GetLastError();
    process_.Attach(pi.hProcess);
    thread_.Attach(pi.hThread);
    pid_ = pi.dwProcessId;
    ASSERT_TRUE(WaitUntil([&] {
      main_ = TopWindowOf(pid_, texts::kFormClassName);
      return main_ != nullptr && IsWindowVisible(main_);
    })) << "no main window";
    app_ = TopWindowOf(pid_, "TApplication");
    ASSERT_NE(app_, nullptr);
    const std::vector<HWND> edits = ChildrenOfClass(main_, "Edit");
    const std::vector<HWND> buttons = ChildrenOfClass(main_, "Button");
    const std::vector<HWND> labels = ChildrenOfClass(main_, "Static");
    ASSERT_EQ(edits.size(), 1u);
    ASSERT_EQ(buttons.size(), 1u);
    ASSERT_EQ(labels.size(), 2u);
    button_ = buttons[0];
    log_ = labels[1];
    ASSERT_TRUE(WaitUntil([&] { return TextOf(edits[0]) == dir_; })) << TextOf(edits[0]);
  }

  bool Running() const { return WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }
  std::string Record() const {
    std::string text;
    return ReadWholeFile(dir_ + "exchanger-record.txt", text) ? text : std::string();
  }

  std::string dir_;
  THandle process_, thread_;
  DWORD pid_ = 0;
  HWND main_ = nullptr, app_ = nullptr, button_ = nullptr, log_ = nullptr;
};

TEST_F(QueuedInput, AltF4DuringARunDoesNotCloseTheWindow) {
  Start();
  ASSERT_TRUE(PostMessageA(button_, BM_CLICK, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return !Record().empty(); })) << "the exchanger did not start";

  ASSERT_NE(SuspendThread(thread_.Get()), static_cast<DWORD>(-1));
  // Alt+F4 as the system queues it: the Alt bit (29) and F4's scan code. Then space and a click on
  // the button, which would start a second action. Last, a message the drop must leave: once it has
  // been handled, everything before it has been taken from the queue.
  const LPARAM altF4 = 1 | (static_cast<LPARAM>(MapVirtualKeyA(VK_F4, 0)) << 16) | (1 << 29);
  for (HWND w : {main_, app_}) {
    EXPECT_TRUE(PostMessageA(w, WM_SYSKEYDOWN, VK_F4, altF4));
  }
  EXPECT_TRUE(PostMessageA(button_, WM_KEYDOWN, VK_SPACE, 1));
  EXPECT_TRUE(PostMessageA(button_, WM_KEYUP, VK_SPACE, 1 | (1u << 30) | (1u << 31)));
  EXPECT_TRUE(PostMessageA(button_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)));
  EXPECT_TRUE(PostMessageA(button_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5)));
  EXPECT_TRUE(PostMessageA(app_, WM_SYSCOMMAND, SC_MINIMIZE, 0));
  ResumeThread(thread_.Get());
  ASSERT_EQ(Record().find("ended_exit_code="), std::string::npos) << "the posts came after the run";

  EXPECT_TRUE(WaitUntil([&] { return !Running() || IsIconic(app_); })) << "the sentinel was not handled";
  ASSERT_TRUE(Running()) << "the queued keys closed the program, exit code follows";
  EXPECT_TRUE(IsWindow(main_));
  const std::string log = TextOf(log_);
  EXPECT_TRUE(EndsWith(log, texts::kFinished)) << log;
  EXPECT_EQ(TextOf(button_), texts::kCloseCaption);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    fprintf(stderr, "usage: test_queued_input PROGRAM STANDIN\n");
    return 2;
  }
  gProgram = argv[1];
  gStandin = argv[2];
  return RUN_ALL_TESTS();
}
