// The class library's dialogs.
#pragma once

#include <windows.h>

#include <string>

// The shell's folder browser, file-system folders only, owned by `owner`, showing `caption` above its
// tree, which begins at the top of the namespace with nothing selected. Returns true and sets
// `directory` to the confirmed path when a path was confirmed; otherwise `directory` is left as it was.
bool SelectDirectory(HWND owner, const std::string& caption, std::string& directory);
