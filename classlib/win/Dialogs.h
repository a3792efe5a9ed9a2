// The class library's dialogs.
#pragma once

#include <windows.h>

#include <string>

// The shell's folder browser, file-system folders only, owned by `owner`, showing `caption` above its
// tree. `root` ("" for the top of the namespace) is where the tree begins. `directory` in: the folder
// to pre-select, used only when it names an existing directory; out: the confirmed path. Returns true
// when a path was confirmed; otherwise `directory` is left as it was.
bool SelectDirectory(HWND owner, const std::string& caption, const std::string& root, std::string& directory);
