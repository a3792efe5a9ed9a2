#include "win/Dialogs.h"

#include <objbase.h>
#include <shlobj.h>

#include <vector>

#include "win/ThreadWindows.h"

namespace {

class TComInit {
 public:
  // S_FALSE (already initialised on this thread) also takes a reference that must be given back.
  TComInit() : initialised_(SUCCEEDED(::CoInitialize(nullptr))) {}
  TComInit(const TComInit&) = delete;
  TComInit& operator=(const TComInit&) = delete;
  ~TComInit() {
    if (initialised_) ::CoUninitialize();
  }

 private:
  bool initialised_;
};

class TMallocRef {
 public:
  TMallocRef() {
    if (FAILED(::SHGetMalloc(&malloc_))) malloc_ = nullptr;
  }
  TMallocRef(const TMallocRef&) = delete;
  TMallocRef& operator=(const TMallocRef&) = delete;
  ~TMallocRef() {
    if (malloc_) malloc_->Release();
  }
  IMalloc* Get() const { return malloc_; }

 private:
  IMalloc* malloc_ = nullptr;
};

// A block of the shell allocator's memory (a buffer or an item list), freed through it.
class TShellMem {
 public:
  TShellMem(IMalloc* malloc, void* block) : malloc_(malloc), block_(block) {}
  TShellMem(const TShellMem&) = delete;
  TShellMem& operator=(const TShellMem&) = delete;
  ~TShellMem() {
    if (block_) malloc_->Free(block_);
  }
  void* Get() const { return block_; }

 private:
  IMalloc* malloc_;
  void* block_;
};

// The browser's callback does one thing: select the initial folder once the tree is there.
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM initial) noexcept {
  if (message == BFFM_INITIALIZED && initial != 0) ::SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, initial);
  return 0;
}

bool IsExistingDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The item list of a folder path, or null when the shell does not know it. Freed through the shell's
// allocator like every item list.
LPITEMIDLIST ParseFolder(const std::string& path) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return nullptr;
  std::vector<wchar_t> wide(static_cast<size_t>(length));
  ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  IShellFolder* desktop = nullptr;
  if (FAILED(::SHGetDesktopFolder(&desktop))) return nullptr;
  LPITEMIDLIST item = nullptr;
  if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, &item, nullptr)))
    item = nullptr;
  desktop->Release();
  return item;
}

}  // namespace

bool SelectDirectory(HWND owner, const std::string& caption, const std::string& root,
                     std::string& directory) {
  TComInit com;
  TMallocRef malloc;
  if (!malloc.Get()) return false;
  // One buffer for the browser's display name and then the path: a path has at most 259 characters.
  TShellMem buffer(malloc.Get(), malloc.Get()->Alloc(MAX_PATH));
  if (!buffer.Get()) return false;
  char* const text = static_cast<char*>(buffer.Get());
  text[0] = '\0';
  TShellMem rootItem(malloc.Get(), root.empty() ? nullptr : ParseFolder(root));

  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pidlRoot = static_cast<LPCITEMIDLIST>(rootItem.Get());
  info.pszDisplayName = text;
  info.lpszTitle = caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = BrowseCallback;
  info.lParam = IsExistingDirectory(directory) ? reinterpret_cast<LPARAM>(directory.c_str()) : 0;

  LPITEMIDLIST picked;
  {
    TThreadWindowsDisabled modal(nullptr, true);
    picked = ::SHBrowseForFolderA(&info);
  }
  if (!picked) return false;
  TShellMem pickedItem(malloc.Get(), picked);
  // The buffer holds the display name now; for an item without a path that is no path at all.
  if (!::SHGetPathFromIDListA(picked, text)) return false;
  directory = text;
  return true;
}
