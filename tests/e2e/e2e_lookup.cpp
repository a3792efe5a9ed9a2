// The installation directory lookup of the real program, driven from outside: its three outcomes (the
// directory shown, the error box, the folder prompt), the prompt's answers, and that the lookup comes
// before any click. The value-type tables run on the host and under Wine in process; one case per
// outcome here.
// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "LibTexts.h"
#include "ProgramTexts.h"
#include "driver/Driver.h"
#include "driver/Setup.h"

namespace {

using namespace e2e;

std::string Formatted(const char* format, const char* arg) {
  char buf[512];
  snprintf(buf, sizeof buf, format, arg);
  return buf;
}

// The program up with its main window; `field` and `button` found.
struct Started {
  Program program;
  HWND main = nullptr, field = nullptr, button = nullptr;

  ::testing::AssertionResult Start(const StartOptions& options = {}) {
    auto started = program.Start(Setting("program"), options);
    if (!started) return started;
    auto shown = program.WaitMain(main);
    if (!shown) return shown;
    field = Child(main, "Edit");
    button = Child(main, "Button");
    if (!field || !button)
      return ::testing::AssertionFailure() << "the main window lacks its field or button";
    return ::testing::AssertionSuccess();
  }
  void CloseAndExpectExit() {
    if (program.Running()) PostMessageA(main, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(program.WaitExit(code));
    EXPECT_EQ(code, 0u);
  }
};

TEST(Lookup, AValueWithADirectoryShowsItAtOnce) {
  LookupValue lookup;
  // None of it exists: the field shows the directory part with no test of the directory.
  ASSERT_TRUE(lookup.SetInstallFolder("D:\\Tools\\Q3"));
  Started s;
  ASSERT_TRUE(s.Start());
  ASSERT_TRUE(WaitText(s.field, "D:\\Tools\\Q3\\"));
  // The lookup is over once its handler has returned; anything it brought up would show by then.
  ASSERT_TRUE(PostedMarker(s.field));
  EXPECT_EQ(s.program.Box(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(s.main));
  EXPECT_EQ(TextOf(s.field), "D:\\Tools\\Q3\\");
  s.CloseAndExpectExit();
}

// A value that is no text: the standard error box, captioned with the application title, owned by the
// application's window, with the error icon and one OK button, and the message as it is (it ends in an
// apostrophe, so no full stop is added); no folder prompt before or after it. After Enter on its OK the
// window stays, the field keeps its stored text, and the button has the focus again.
TEST(Lookup, AValueOfTheWrongTypeShowsTheErrorBox) {
  LookupValue lookup;
  ASSERT_TRUE(lookup.Set(REG_DWORD, std::string("\1\0\0\0", 4)));
  Started s;
  ASSERT_TRUE(s.Start());
  HWND box = nullptr;
  ASSERT_TRUE(s.program.WaitBox(box));
  EXPECT_EQ(TextOf(box), texts::kMainCaption);
  EXPECT_EQ(BoxMessage(box), Formatted(libtexts::kRegInvalidType, texts::kRegistryValue));
  EXPECT_EQ(BoxButtons(box), "OK");
  EXPECT_EQ(GetWindow(box, GW_OWNER), s.program.App());
  EXPECT_EQ(IconName(BoxIcon(box)), "error");
  EXPECT_EQ(Child(box, WC_TREEVIEWA), nullptr);
  EXPECT_EQ(TextOf(s.field), texts::kDirectoryStoredText);

  PressKey(Plain(VK_RETURN));
  ASSERT_TRUE(s.program.WaitNoBox());
  ASSERT_TRUE(WaitFocus(s.main, s.button));
  ASSERT_TRUE(RealMarker(s.main));
  EXPECT_EQ(s.program.Box(), nullptr);
  EXPECT_TRUE(IsWindowVisible(s.main));
  EXPECT_TRUE(IsWindowEnabled(s.main));
  EXPECT_EQ(TextOf(s.field), texts::kDirectoryStoredText);
  EXPECT_TRUE(IsWindowEnabled(s.button));
  EXPECT_EQ(TextOf(s.button), texts::kRunCaption);
  EXPECT_EQ(FocusOf(s.main), s.button);
  s.CloseAndExpectExit();
}

// The lookup runs before any click is handled: a click given the moment the window shows runs the
// update in the directory from the registry, never in the stored text. The folder exists, so the
// package is written there before the missing exchanger fails the run. The click is posted: it queues
// behind the lookup, which the program posted at its show.
TEST(Lookup, ComesBeforeTheFirstClick) {
  TempFolder temp;
  const std::string inst = temp.Sub("inst");
  LookupValue lookup;
  ASSERT_TRUE(lookup.SetInstallFolder(inst));
  Started s;
  ASSERT_TRUE(s.Start());
  PostClick(s.button);
  std::string log;
  ASSERT_TRUE(Eventually(
      "the run's error line",
      [&] {
        return ReadText(s.main ? Child(s.main, "Static", 2) : nullptr, log) &&
               log.find(texts::kUpdateErrorBegin) != std::string::npos;
      },
      [&] { return "the log is '" + Escaped(log) + "'"; }));
  EXPECT_EQ(TextOf(s.field), inst + "\\");
  const std::string head = std::string(texts::kUpdateStarted) + "\r\n" + texts::kFilesExtracted + "\r\n" +
                           texts::kExchangeStarted + "\r\n" + texts::kUpdateErrorBegin +
                           texts::kLaunchErrorBegin + inst + "\\" + texts::kExchangerFileName +
                           texts::kLaunchErrorSeparator + texts::kLaunchErrorEnd;
  EXPECT_EQ(log.compare(0, head.size(), head), 0) << Escaped(log);
  std::string written, package;
  ASSERT_TRUE(ReadWholeFile(Setting("package"), package));
  EXPECT_TRUE(ReadWholeFile(inst + "\\" + texts::kPackageFileName, written)) << "no package in the directory";
  EXPECT_TRUE(written == package) << "the package written differs from the one carried";
  s.CloseAndExpectExit();
}

// ---- The folder prompt

// The tree's selected item's text, read through memory of the program's own (the message carries a
// pointer into the process that owns the tree).
class RemoteMemory {
 public:
  RemoteMemory(HANDLE process, size_t size)
      : process_(process), at_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}
  ~RemoteMemory() {
    if (at_) VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
  }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;
  char* At() const { return static_cast<char*>(at_); }
  bool Write(size_t offset, const void* data, size_t size) const {
    SIZE_T done = 0;
    return WriteProcessMemory(process_, At() + offset, data, size, &done) && done == size;
  }
  bool Read(size_t offset, void* data, size_t size) const {
    SIZE_T done = 0;
    return ReadProcessMemory(process_, At() + offset, data, size, &done) && done == size;
  }

 private:
  HANDLE process_;
  void* at_;
};

std::string SelectedItemText(HANDLE process, HWND tree) {
  DWORD_PTR item = 0;
  if (!SendMessageTimeoutA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_ABORTIFHUNG, 1000, &item) || !item)
    return "";
  RemoteMemory memory(process, sizeof(TVITEMA) + MAX_PATH);
  if (!memory.At()) return "";
  TVITEMA query{};
  query.mask = TVIF_TEXT;
  query.hItem = reinterpret_cast<HTREEITEM>(item);
  query.pszText = memory.At() + sizeof(TVITEMA);
  query.cchTextMax = MAX_PATH;
  char text[MAX_PATH] = "";
  DWORD_PTR ok = 0;
  if (!memory.Write(0, &query, sizeof query) || !memory.Write(sizeof(TVITEMA), text, 1) ||
      !SendMessageTimeoutA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(memory.At()), SMTO_ABORTIFHUNG,
                           1000, &ok) ||
      !memory.Read(sizeof(TVITEMA), text, sizeof text))
    return "";
  text[MAX_PATH - 1] = 0;
  return text;
}

// Selects `path` in the browser and confirms it. Wine drops a selection sent before the browser has
// set up its tree: it is sent again until the tree shows it.
::testing::AssertionResult SelectAndConfirm(const Program& program, HWND box, const std::string& path) {
  const HWND tree = Child(box, WC_TREEVIEWA);
  if (!tree) return ::testing::AssertionFailure() << "the browser has no tree";
  SHFILEINFOA info{};
  if (!SHGetFileInfoA(path.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME))
    return ::testing::AssertionFailure() << "no display name for " << path;
  const std::string shown = info.szDisplayName;
  RemoteMemory memory(program.Process(), path.size() + 1);
  if (!memory.At() || !memory.Write(0, path.c_str(), path.size() + 1))
    return ::testing::AssertionFailure() << "cannot write into the program's memory";
  std::string selected;
  auto done = Eventually(
      "the tree to select '" + shown + "'",
      [&] {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(box, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(memory.At()),
                            SMTO_ABORTIFHUNG, 1000, &result);
        selected = SelectedItemText(program.Process(), tree);
        return selected == shown;
      },
      [&] { return "it selects '" + selected + "'"; });
  if (!done) return done;
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  return ::testing::AssertionSuccess();
}

// The prompt as it comes where the registry gives no directory: the shell's folder browser with the
// prompt text, owned by the application's window, the main window disabled behind it and its field
// still showing the stored text.
::testing::AssertionResult WaitPrompt(Started& s, HWND& box) {
  auto up = s.program.WaitBox(box);
  if (!up) return up;
  auto filled = Eventually("the browser's tree and prompt text", [&] {
    return Child(box, WC_TREEVIEWA) && ChildWithText(box, "Static", texts::kBrowsePrompt);
  });
  if (!filled) return filled;
  s.main = s.program.Main();
  s.field = Child(s.main, "Edit");
  s.button = Child(s.main, "Button");
  if (GetWindow(box, GW_OWNER) != s.program.App())
    return ::testing::AssertionFailure()
           << "the browser is owned by " << NameOf(s.program, GetWindow(box, GW_OWNER));
  if (!IsWindowVisible(s.main) || IsWindowEnabled(s.main))
    return ::testing::AssertionFailure() << "the main window is not shown disabled behind the browser";
  // The browser's modal loop answers for the main window's thread meanwhile.
  const std::string shown = TextOf(s.field);
  if (shown != texts::kDirectoryStoredText)
    return ::testing::AssertionFailure() << "the field shows '" << Escaped(shown) << "'";
  return ::testing::AssertionSuccess();
}

// A cancel ends the program at once with exit code 0, although the application's .exe lies at the
// root of the program's current drive (where the file test looks after a cancel).
TEST(FolderPrompt, CancelEndsTheProgram) {
  LookupValue lookup;
  ASSERT_TRUE(lookup.Remove());
  StartOptions options;
  const std::string& drive = Setting("drive");
  if (!drive.empty()) {
    ASSERT_TRUE(WriteWholeFile(drive + "\\" + texts::kApplicationExe, ""));
    options.directory = drive + "\\work";
    ASSERT_TRUE(CreateDirectoryA(options.directory.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  Started s;
  ASSERT_TRUE(s.program.Start(Setting("program"), options));
  HWND box = nullptr;
  ASSERT_TRUE(WaitPrompt(s, box));
  // The dialog manager turns WM_CLOSE into IDCANCEL.
  PostMessageA(box, WM_CLOSE, 0, 0);
  DWORD code = 1;
  ASSERT_TRUE(s.program.WaitExit(code));
  EXPECT_EQ(code, 0u);
  if (!drive.empty()) DeleteFileA((drive + "\\" + texts::kApplicationExe).c_str());
}

// A folder confirmed that holds the application's .exe: the field shows it, the main window is active
// again with the button focused. The root of a drive shows as the drive's root. (The browser of this
// Wine selects the root of a drive mapped for the test only by its display name, which the tree does not
// give back; the system drive's root stands in.)
TEST(FolderPrompt, ConfirmedFolderWithTheApplicationIsShown) {
  TempFolder temp;
  const std::string folder = temp.Sub("Q3 Ordner");
  const std::string root = "C:\\";
  ASSERT_TRUE(WriteWholeFile(folder + "\\" + texts::kApplicationExe, ""));
  const bool rootHadOne = FileExists(root + texts::kApplicationExe);
  ASSERT_TRUE(rootHadOne || WriteWholeFile(root + texts::kApplicationExe, ""));
  const struct {
    const char* what;
    std::string select, shown;
  } cases[] = {
      {"a folder", folder, folder},
      {"a drive's root", root, root},
  };
  LookupValue lookup;
  ASSERT_TRUE(lookup.Remove());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Started s;
    ASSERT_TRUE(s.program.Start(Setting("program")));
    HWND box = nullptr;
    ASSERT_TRUE(WaitPrompt(s, box));
    ASSERT_TRUE(SelectAndConfirm(s.program, box, c.select));
    ASSERT_TRUE(WaitText(s.field, c.shown));
    ASSERT_TRUE(s.program.WaitNoBox());
    ASSERT_TRUE(Eventually("the main window to be active again", [&] { return ActiveOf(s.main) == s.main; }));
    EXPECT_TRUE(IsWindowEnabled(s.main));
    EXPECT_TRUE(WaitFocus(s.main, s.button));
    s.CloseAndExpectExit();
  }
  if (!rootHadOne) DeleteFileA((root + texts::kApplicationExe).c_str());
}

}  // namespace
