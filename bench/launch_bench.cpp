// The bare launch-and-wait: CreateProcessAndWait on the stand-in exchanger, which ends at once.
//   bench-launch.exe [RUNS]   (standin-exchanger.exe beside it)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramTexts.h"
#include "SysUtils.h"
#include "UnitUtils.h"

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and the floor of 1 keeps ms from being empty when the
  // results are indexed at the end.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  char path[MAX_PATH];
  std::string self(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
  // The cut keeps the trailing backslash, so file names can be appended directly.
  const std::string folder = self.substr(0, self.find_last_of('\\') + 1);
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string dir =
      std::string(temp) + "sep-bench-launch-" + std::to_string(GetCurrentProcessId()) + "\\";
  const std::string tool = dir + texts::kExchangerFileName;
  CreateDirectoryA(dir.c_str(), nullptr);
  if (!CopyFileA((folder + "standin-exchanger.exe").c_str(), tool.c_str(), FALSE)) {
    std::fprintf(stderr, "cannot copy the stand-in exchanger\n");
    return 2;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> ms;
  int failures = 0;
  // Rounds -2 and -1 are launched and can raise failures, but their times are dropped, so ms ends
  // with exactly runs entries.
  for (int i = -2; i < runs; ++i) {  // two warm-up runs
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    try {
      CreateProcessAndWait(tool, "");
    } catch (const Exception& e) {
      ++failures;
      std::fprintf(stderr, "%s\n", e.Message().c_str());
    }
    QueryPerformanceCounter(&t1);
    // Ticks become milliseconds: at 10,000,000 ticks a second, 25,000 ticks give 2.5. A launch
    // that threw is timed too, so read the figures together with failures.
    if (i >= 0) ms.push_back(1000.0 * double(t1.QuadPart - t0.QuadPart) / double(frequency.QuadPart));
  }
  DeleteFileA(tool.c_str());
  // RemoveDirectoryA removes only an empty directory, so this file has to go first.
  DeleteFileA((dir + "exchanger-record.txt").c_str());
  RemoveDirectoryA(dir.c_str());
  std::sort(ms.begin(), ms.end());
  std::printf(
      "launch-and-wait (stand-in ends at once): runs=%d median=%.1f ms min=%.1f ms max=%.1f ms failures=%d\n",
      runs, ms[ms.size() / 2], ms.front(), ms.back(), failures);
  return failures ? 1 : 0;
}
