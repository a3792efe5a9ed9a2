// Starting a program and waiting for its end, with the system's texts for what fails.
#pragma once

#include <cstdint>
#include <string>

// GetLastErrorText, the system's text for the last error as the launch's message shows it, lives beside
// the class library's form of the same texts.
#include "win/SysText.h"

class TInstallationGuard;

// Starts `command` with `parameters` as the rest of its command line and returns its exit code once it
// has ended (0 when the code cannot be read). Throws Exception ("CreateProcessAndWait(command,parameters): "
// + system text) on failure.
// `heldUntilStarted`, when given, is released as soon as CreateProcessA has returned, whatever its result.
uint32_t CreateProcessAndWait(const std::string& command, const std::string& parameters,
                              TInstallationGuard* heldUntilStarted = nullptr);
