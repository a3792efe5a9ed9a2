// Starting a program and waiting for its end, with the system's texts for what fails.
#pragma once

#include <string>

// The system's text for the calling thread's last error, trimmed of blanks and control characters at
// both ends; "" when the system has none. Call it directly after the failing call.
std::string GetLastErrorText();

// Starts `command` with `parameters` as the rest of its command line and returns once it has ended.
// Throws Exception ("CreateProcessAndWait(command,parameters): " + system text) on failure.
void CreateProcessAndWait(const std::string& command, const std::string& parameters);
