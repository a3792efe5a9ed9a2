// Loading the real layout (resource to payload in memory) and writing the package file, beside a plain
// CopyFileA of the same file on the same filesystem; and the peak memory of a process that loads the
// layout once, against the payload's size.
//   bench-payload.exe DIR [ROUNDS]    timings, files in DIR
//   bench-payload.exe --memory DIR    one load and one write, then this process's own peaks
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LayoutFormat.h"
#include "MainWindowFields.h"
#include "ProgramTexts.h"
#include "StandInWindow.h"
#include "SysUtils.h"
#include "uBinaryData.h"

namespace {

using TRoot = standin::TWindow;
using standin::MainWindowFields;
using standin::TNoMethods;

// A view into the program's own mapped image: nothing here is owned or freed, and a null Data
// means that the resource was not found.
struct TLayoutResource {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
};

// What the program does at start-up: find the layout in its own image and apply it.
TLayoutResource FindLayout() {
  TLayoutResource r;
  HRSRC info = FindResourceA(nullptr, texts::kLayoutResourceName, MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!info) return r;
  HGLOBAL block = LoadResource(nullptr, info);
  if (!block) return r;
  r.Data = static_cast<const uint8_t*>(LockResource(block));
  r.Size = SizeofResource(nullptr, info);
  return r;
}

// Returns only with root.bnrydtPatch set, and throws otherwise, which is why both kinds of run
// dereference it without a check of their own.
void Load(TRoot& root) {
  TNoMethods context;
  const TLayoutResource layout = FindLayout();
  if (!layout.Data)
    throw Exception(std::string("no RCDATA ") + texts::kLayoutResourceName + " in this program");
  LoadLayout(layout.Data, layout.Size, root, texts::kFormClassName, MainWindowFields(), context);
  if (!root.bnrydtPatch) throw Exception("the layout holds no bnrydtPatch");
}

// Seconds, not milliseconds: callers multiply differences by 1000. The frequency is asked for
// once, on the first call.
double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty; with an
// even count the upper middle value is returned, so 50 rounds give the 26th smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Gives n times in milliseconds, in the order they ran. Whatever f destroys before it returns is
// part of its time, and an exception from f ends the whole series.
template <typename F>
std::vector<double> Rounds(int n, F f) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    const double start = Now();
    f();
    t.push_back((Now() - start) * 1000.0);
  }
  return t;
}

PROCESS_MEMORY_COUNTERS Memory() {
  PROCESS_MEMORY_COUNTERS m = {};
  m.cb = sizeof m;
  GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
  return m;
}

double KiB(SIZE_T bytes) {
  return static_cast<double>(bytes) / 1024.0;
}

// The peaks are high-water marks of the whole process life, so the layout is loaded and written
// just once here; further work before the second reading could raise them.
int MemoryRun(const std::string& dir) {
  // Has to be read before Load, as it is the baseline that is subtracted from the peaks.
  const PROCESS_MEMORY_COUNTERS before = Memory();
  TRoot root;
  Load(root);
  const double payload = root.bnrydtPatch->GetPayloadSize();
  root.bnrydtPatch->SavePayloadToFile(dir + "\\package.qbz");
  // Read here, before exit: an exited process reports zeros.
  const PROCESS_MEMORY_COUNTERS after = Memory();
  std::printf("payload                  %10.0f bytes\n", payload);
  // A peak is never below an earlier current value, so the unsigned subtraction cannot wrap. With
  // 4096 KiB before, a peak of 6144 KiB and a payload of 1048576 bytes, the line ends in 2048.0
  // KiB = 2.00 x payload.
  std::printf(
      "working set  before load %10.1f KiB   peak %10.1f KiB   peak - before %8.1f KiB = %.2f x payload\n",
      KiB(before.WorkingSetSize), KiB(after.PeakWorkingSetSize),
      KiB(after.PeakWorkingSetSize - before.WorkingSetSize),
      static_cast<double>(after.PeakWorkingSetSize - before.WorkingSetSize) / payload);
  std::printf(
      "private      before load %10.1f KiB   peak %10.1f KiB   peak - before %8.1f KiB = %.2f x payload\n",
      KiB(before.PagefileUsage), KiB(after.PeakPagefileUsage),
      KiB(after.PeakPagefileUsage - before.PagefileUsage),
      static_cast<double>(after.PeakPagefileUsage - before.PagefileUsage) / payload);
  return 0;
}

int TimingRun(const std::string& dir, int rounds) {
  const std::string package = dir + "\\package.qbz";
  const std::string copy = dir + "\\copy.qbz";
  double first = 0;
  // Declared outside the timed block because its payload is what the write rounds save later.
  TRoot root;
  {
    const double start = Now();
    Load(root);
    first = (Now() - start) * 1000.0;
  }
  TBinaryData& data = *root.bnrydtPatch;
  // A fresh root per round, so the figure covers building the components, loading them and
  // destroying them again.
  const std::vector<double> loads = Rounds(rounds, [] {
    TRoot again;
    Load(again);
  });
  const std::vector<double> writes = Rounds(rounds, [&] { data.SavePayloadToFile(package); });
  // Must follow the writes: the source is the package file that the last of them left. FALSE lets
  // later rounds overwrite the copy of the round before.
  const std::vector<double> copies = Rounds(rounds, [&] {
    if (!CopyFileA(package.c_str(), copy.c_str(), FALSE)) throw Exception("CopyFileA failed");
  });
  WIN32_FILE_ATTRIBUTE_DATA a = {};
  GetFileAttributesExA(copy.c_str(), GetFileExInfoStandard, &a);
  // The attributes start zeroed, so if they could not be read the size counts as 0 and fails
  // against a payload that is not empty.
  if (a.nFileSizeLow != static_cast<DWORD>(data.GetPayloadSize()))
    throw Exception("the copy has another size");

  const double load = Median(loads), write = Median(writes), plain = Median(copies);
  std::printf("payload %d bytes, layout resource %u bytes, %d rounds (median ms)\n", data.GetPayloadSize(),
              static_cast<unsigned>(FindLayout().Size), rounds);
  std::printf("load layout, first      %8.3f ms\n", first);
  std::printf("load layout             %8.3f ms\n", load);
  std::printf("write package file      %8.3f ms\n", write);
  std::printf("CopyFileA of that file  %8.3f ms\n", plain);
  // Above 1 means slower than the plain copy: a load of 1 ms, a write of 3 ms and a copy of 2 ms
  // print 1.50 here and 2.00 on the next line.
  std::printf("write / copy            %8.2f\n", write / plain);
  std::printf("(load + write) / copy   %8.2f\n", (load + write) / plain);
  DeleteFileA(copy.c_str());
  DeleteFileA(package.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 3 && std::string(argv[1]) == "--memory") return MemoryRun(argv[2]);
    // At least one round, since Median cannot take an empty vector.
    if (argc >= 2) return TimingRun(argv[1], argc >= 3 ? std::max(1, std::atoi(argv[2])) : 50);
    std::fprintf(stderr, "usage: bench-payload DIR [ROUNDS] | --memory DIR\n");
    return 2;
  } catch (const Exception& e) {
    std::fprintf(stderr, "bench-payload: %s\n", e.Message().c_str());
    return 1;
  }
}
