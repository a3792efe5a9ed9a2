// Where an error stops: the boundary of a window procedure or a callback, which nothing may cross, and
// the top of the entry, where an error ends the program. The lowest layer of the form layer: it knows
// no window owner and no application, which installs the handler that shows the standard box.
#pragma once

#include <string>

// Inside a catch block: the message of the error being handled (a fixed text for kinds not derived from
// Exception).
std::string CurrentExceptionMessage();

// The run time's box for an error that ends the program: captioned "Anwendungsfehler".
void ShowFatalError(const std::string& message);

// What the boundary hands the message of an error to. It may throw; the boundary swallows that.
using TBoundaryHandler = void (*)(const std::string& message);
// Installs the handler (null: none) and returns the one installed before.
TBoundaryHandler SetBoundaryHandler(TBoundaryHandler handler);

// Inside a catch block at a window procedure's or a callback's boundary: gives the error being handled
// to the installed handler, or without one shows it in a bare box (no owner, no caption, the text as
// the standard box has it). Nothing leaves it.
void HandleAtBoundary() noexcept;
