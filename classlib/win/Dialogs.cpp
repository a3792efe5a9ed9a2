#include "win/Dialogs.h"

#include <shlobj.h>

#include "win/Handles.h"
#include "win/ThreadWindows.h"

bool SelectDirectory(HWND owner, const std::string& caption, std::string& directory) {
  TComInit com;
  TComRef<IMalloc> malloc;
  if (FAILED(::SHGetMalloc(malloc.Receive())) || !malloc) return false;
  // One buffer for the browser's display name and then the path: a path has at most 259 characters.
  TShellMem buffer(malloc.Get(), malloc->Alloc(MAX_PATH));
  if (!buffer.Get()) return false;
  char* const text = static_cast<char*>(buffer.Get());
  text[0] = '\0';

  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = text;
  info.lpszTitle = caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;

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
