// The folder prompt, driven for real: a hook catches the shell's browser as it comes up, and a second
// thread selects a folder with BFFM_SETSELECTIONA (the pointer is valid in this process) and confirms or
// cancels it.
// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <thread>

#include "win/Dialogs.h"
#include "win/Handles.h"

namespace {

const char kCaption[] = "Bitte geben Sie das Verzeichnis an, in dem Quandelbrook 3 installiert ist:";

std::string ClassOf(HWND w) {
  char name[64] = "";
  GetClassNameA(w, name, sizeof name);
  return name;
}

std::string TextOf(HWND w) {
  char text[512] = "";
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// What the scripting thread does once the browser is up, and what it saw there.
struct Script {
  // kPath selects `path`; kNothing leaves the tree as it comes up.
  enum Select { kNothing, kPath, kMyComputer } select = kNothing;
  std::string path;
  WPARAM command = IDOK;

  bool found = false;
  bool ownedByOwner = false;
  bool captionShown = false;
  bool selectionShown = false;  // the tree showed the item selected (or pre-selected) before the command
  bool mainEnabled = true;
  bool hiddenEnabled = false;
  UINT errorMode = 0;
  std::string treeRoot;
};

// The browser is caught on the prompting thread by a CBT hook as it is activated, as Wine's own
// dialog tests catch a box: exact, and nothing polls for it. The script itself runs on a second
// thread, since the browser fills its tree on the prompting thread and must keep running meanwhile.
struct Catcher {
  static inline HANDLE caught = nullptr;  // an event, set once `dialog` holds the browser
  static inline HWND dialog = nullptr;

  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && dialog == nullptr && ClassOf(reinterpret_cast<HWND>(wParam)) == "#32770") {
      dialog = reinterpret_cast<HWND>(wParam);
      SetEvent(caught);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
};

struct ChildSearch {
  const char* text;
  bool found = false;
  HWND tree = nullptr;
};

BOOL CALLBACK SearchChildren(HWND w, LPARAM param) {
  ChildSearch& s = *reinterpret_cast<ChildSearch*>(param);
  if (TextOf(w) == s.text) s.found = true;
  if (ClassOf(w) == WC_TREEVIEWA) s.tree = w;
  return TRUE;
}

std::string ItemText(HWND tree, WPARAM which) {
  HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, which, 0));
  if (!root) return "";
  char text[MAX_PATH] = "";
  TVITEMA item = {};
  item.mask = TVIF_TEXT;
  item.hItem = root;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  return text;
}

std::string TreeRootText(HWND tree) {
  return ItemText(tree, TVGN_ROOT);
}
std::string SelectedText(HWND tree) {
  return ItemText(tree, TVGN_CARET);
}

// The name under which the tree shows a path (or, with SHGFI_PIDL, an item list).
std::string DisplayName(LPCSTR what, UINT flags) {
  SHFILEINFOA info = {};
  if (!SHGetFileInfoA(what, 0, &info, sizeof info, flags | SHGFI_DISPLAYNAME)) return "";
  return info.szDisplayName;
}

std::string DesktopName() {
  LPITEMIDLIST desktop = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop))) return "";
  const std::string name = DisplayName(reinterpret_cast<LPCSTR>(desktop), SHGFI_PIDL);
  CoTaskMemFree(desktop);
  return name;
}

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SepBrowseTest";
    RegisterClassA(&wc);  // a second fixture finds it registered already
    const DWORD visible = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    owner_ = CreateWindowExA(0, wc.lpszClassName, "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
    main_ = CreateWindowExA(0, wc.lpszClassName, "main", visible, 0, 0, 300, 200, nullptr, nullptr,
                            wc.hInstance, nullptr);
    disabled_ = CreateWindowExA(0, wc.lpszClassName, "disabled", visible | WS_DISABLED, 300, 0, 300, 200,
                                nullptr, nullptr, wc.hInstance, nullptr);
    hidden_ = CreateWindowExA(0, wc.lpszClassName, "hidden", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                              nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(owner_ && main_ && disabled_ && hidden_);

    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    char longTemp[MAX_PATH];
    ASSERT_GT(GetLongPathNameA(temp, longTemp, MAX_PATH), 0u);
    base_ = std::string(longTemp) + "sep-browse-" + std::to_string(GetCurrentProcessId());
    folder_ = base_ + "\\Q3 Ordner";
    ASSERT_TRUE(CreateDirectoryA(base_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
  }
  void TearDown() override {
    RemoveDirectoryA(folder_.c_str());
    RemoveDirectoryA(base_.c_str());
    DestroyWindow(hidden_);
    DestroyWindow(disabled_);
    DestroyWindow(main_);
    DestroyWindow(owner_);
  }

  // Runs the prompt on this thread while `script` drives it from another one.
  bool Browse(Script& script, std::string& directory) {
    THandle caught(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Catcher::caught = caught.Get();
    Catcher::dialog = nullptr;
    HHOOK hook = SetWindowsHookExA(WH_CBT, Catcher::Hook, nullptr, GetCurrentThreadId());
    EXPECT_NE(hook, nullptr);
    std::thread driver([&script, this] { Drive(script); });
    const bool picked = SelectDirectory(owner_, kCaption, directory);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    SetEvent(caught.Get());  // a prompt that never came up lets the script end
    driver.join();
    Catcher::caught = nullptr;
    return picked;
  }

  void Drive(Script& script) {
    if (WaitForSingleObject(Catcher::caught, 20000) != WAIT_OBJECT_0) return;
    HWND dialog = Catcher::dialog;
    if (!dialog) return;  // the test then fails on `found`, and the prompt has not come up
    script.found = true;
    script.ownedByOwner = GetWindow(dialog, GW_OWNER) == owner_;
    script.mainEnabled = IsWindowEnabled(main_) != FALSE;
    script.hiddenEnabled = IsWindowEnabled(hidden_) != FALSE;
    script.errorMode = GetErrorMode();
    ChildSearch children{kCaption};
    EnumChildWindows(dialog, SearchChildren, reinterpret_cast<LPARAM>(&children));
    script.captionShown = children.found;

    // The dialog may be visible before it has set up its tree, and a selection made then is lost:
    // select until the tree shows the item, and make sure that it stays.
    LPITEMIDLIST myComputer = nullptr;
    std::string expected;
    if (script.select == Script::kMyComputer) {
      if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &myComputer)))
        expected = DisplayName(reinterpret_cast<LPCSTR>(myComputer), SHGFI_PIDL);
    } else {
      if (!script.path.empty()) expected = DisplayName(script.path.c_str(), 0);
    }
    for (int i = 0; i < 300 && children.tree && !expected.empty() && !script.selectionShown; ++i) {
      if (script.select == Script::kPath)
        SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(script.path.c_str()));
      else if (script.select == Script::kMyComputer)
        SendMessageA(dialog, BFFM_SETSELECTIONA, FALSE, reinterpret_cast<LPARAM>(myComputer));
      Sleep(50);
      if (SelectedText(children.tree) != expected) continue;
      Sleep(100);
      script.selectionShown = SelectedText(children.tree) == expected;
    }
    if (myComputer) CoTaskMemFree(myComputer);
    if (children.tree) script.treeRoot = TreeRootText(children.tree);
    PostMessageA(dialog, WM_COMMAND, script.command, 0);
  }

  // What must hold around every prompt, whatever its outcome.
  void ExpectModalState(const Script& script) {
    EXPECT_TRUE(script.found);
    EXPECT_TRUE(script.ownedByOwner);
    EXPECT_TRUE(script.captionShown);
    EXPECT_TRUE(script.selectionShown);
    EXPECT_EQ(script.treeRoot, DesktopName()) << "the tree begins at the top of the namespace";
    EXPECT_FALSE(script.mainEnabled) << "visible enabled window not disabled while the prompt was open";
    EXPECT_TRUE(script.hiddenEnabled) << "a hidden window was disabled";
    EXPECT_EQ(script.errorMode, static_cast<UINT>(SEM_FAILCRITICALERRORS));
    EXPECT_TRUE(IsWindowEnabled(main_));
    EXPECT_FALSE(IsWindowEnabled(disabled_)) << "a window disabled before was enabled";
    EXPECT_TRUE(IsWindowEnabled(hidden_));
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
  }

  HWND owner_ = nullptr;
  HWND main_ = nullptr;
  HWND disabled_ = nullptr;
  HWND hidden_ = nullptr;
  std::string base_;
  std::string folder_;
};

TEST_F(BrowseTest, Outcomes) {
  struct Case {
    const char* what;
    Script::Select select;
    std::string path;
    WPARAM command;
    std::string initial;
    bool picked;
    std::string directory;
  } cases[] = {
      {"folder confirmed", Script::kPath, folder_, IDOK, "", true, folder_},
      {"drive root confirmed", Script::kPath, "C:\\", IDOK, "", true, "C:\\"},
      {"cancelled", Script::kPath, folder_, IDCANCEL, "kept", false, "kept"},
      // My Computer has no file-system path: the display name in the buffer must not come back.
      {"item without a path", Script::kMyComputer, "", IDOK, "kept", false, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetErrorMode(SEM_NOOPENFILEERRORBOX);
    Script script;
    script.select = c.select;
    script.path = c.path;
    script.command = c.command;
    std::string directory = c.initial;
    EXPECT_EQ(Browse(script, directory), c.picked);
    EXPECT_EQ(directory, c.directory);
    ExpectModalState(script);
  }
}

// The prompt gives back the COM initialisation it took: afterwards the thread can still enter the
// multithreaded apartment, which an apartment left behind would refuse.
TEST_F(BrowseTest, LeavesComAsItFoundIt) {
  SetErrorMode(SEM_NOOPENFILEERRORBOX);
  Script script;
  script.command = IDCANCEL;
  std::string directory;
  EXPECT_FALSE(Browse(script, directory));
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_EQ(hr, S_OK);
  if (SUCCEEDED(hr)) CoUninitialize();
}

}  // namespace
