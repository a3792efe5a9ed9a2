// One run of the real program to its end, as the unattended and the checks' tests read it: its exit
// code, every window it showed, and its log file's lines.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "RunOutcome.h"
#include "driver/Driver.h"
#include "driver/Setup.h"

namespace e2e {

inline std::string Quote(const std::string& s) {
  return "\"" + s + "\"";
}

inline DWORD Code(TExitCode code) {
  return static_cast<DWORD>(code);
}

struct RunResult {
  DWORD code = 0xFFFFFFFF;
  std::vector<ShownWindow> shown;
};

// One run of `path` to its end, every window it shows recorded (and given to `act`).
inline RunResult RunToEnd(const std::string& path, const std::string& arguments,
                          const OnShown& act = nullptr) {
  RunResult run;
  Program program;
  StartOptions options;
  options.arguments = arguments;
  options.suspended = true;
  EXPECT_TRUE(program.Start(path, options));
  EXPECT_TRUE(program.WatchUntilExit(run.code, run.shown, act));
  return run;
}

inline void ExpectNoWindow(const RunResult& run) {
  for (const ShownWindow& w : run.shown)
    ADD_FAILURE() << "shown: " << w.cls << " '" << Escaped(w.text) << "'";
}

// The log file's lines without their stamps (UTF-8, as written).
inline std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return lines;
  size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(pos, end - pos);
    lines.push_back(line.size() > 30 ? line.substr(30) : line);
    pos = end + 2;
  }
  return lines;
}

}  // namespace e2e
