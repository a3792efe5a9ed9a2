// What the form layer's window owners share: reading a window's text, and (below) the binding of a
// window to its object and the registration of its class.
#pragma once

#include <windows.h>

#include <string>

// The icon resource that the program's windows show.
inline constexpr char kIconName[] = "MAINICON";

std::string WindowText(HWND window);
