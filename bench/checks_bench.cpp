// The start-up work that the unattended checks add, each timed on its own against a demo installation
// (the stand-in application at the update's old version, beside this program's build): the version
// read (version.dll loaded and freed each time, as the program does), the process listing that looks
// for a running application or exchanger (no match: every process is looked at), the pending renames,
// the exchanger's kind and the free space. The first call is timed apart: a run pays it once, with
// version.dll and the process functions not yet warm.
//   bench-checks.exe [RUNS]
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>
// K32EnumProcesses, kernel32's own from Windows 7.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "InstallState.h"
#include "ProgramTexts.h"
#include "exchanger_files.h"

namespace {

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * 1e6 / static_cast<double>(f.QuadPart);
}

void Report(const char* what, int runs, const std::function<void()>& step) {
  const double first0 = Now();
  step();
  const double first = Now() - first0;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double t0 = Now();
    step();
    times.push_back(Now() - t0);
  }
  std::sort(times.begin(), times.end());
  std::printf("| %s | %.0f | %.0f (%.0f-%.0f) |\n", what, first, times[times.size() / 2], times.front(),
              times.back());
}

int CountProcesses() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) ++n;
  CloseHandle(snapshot);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + "sep-bench-checks-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string own = OwnFolder();
  const std::string application = dir + "\\" + texts::kApplicationExe;
  const std::string exchanger = dir + "\\" + texts::kExchangerFileName;
  if (!CopyFileA((own + kStandInApplicationName).c_str(), application.c_str(), FALSE) ||
      !CopyFileA((own + "standin-exchanger.exe").c_str(), exchanger.c_str(), FALSE)) {
    std::printf("no stand-ins beside %s\n", own.c_str());
    return 2;
  }

  std::printf("%d processes listed; %d runs each, microseconds\n\n", CountProcesses(), runs);
  std::printf("| check | first call | median (min-max) |\n|---|---|---|\n");
  TFileVersion version;
  bool sink = false;
  Report("version of Quandelbrook3.exe (version.dll loaded by path)", runs,
         [&] { sink ^= ReadFileVersion(application, version); });
  TRunningPrograms programs;
  Report("the running programs listed (once per run)", runs, [&] { programs.Take(); });
  Report("application running (looked up in the listing)", runs,
         [&] { sink ^= programs.Include(application); });
  Report("exchanger running (looked up in the listing)", runs, [&] { sink ^= programs.Include(exchanger); });
  Report("(part) the process snapshot alone", runs, [&] { sink ^= CountProcesses() > 0; });
  Report("(part) K32EnumProcesses alone", runs, [&] {
    DWORD ids[1024], bytes = 0;
    sink ^= K32EnumProcesses(ids, sizeof ids, &bytes) != FALSE;
  });
  Report("(part) each process opened and its image named", runs, [&] {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
      HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
      if (!process) continue;
      char image[MAX_PATH * 2];
      DWORD length = sizeof image;
      sink ^= QueryFullProcessImageNameA(process, 0, image, &length) != FALSE;
      CloseHandle(process);
    }
    CloseHandle(snapshot);
  });
  Report("exchanger a program Windows can start", runs, [&] { sink ^= IsStartableProgram(exchanger); });
  uint64_t bytes = 0;
  Report("free space", runs, [&] { sink ^= AvailableBytes(dir, bytes); });
  Report("renames waiting for a restart", runs, [&] { sink ^= RenameWaitsForRestart(dir); });
  Report("window station visible", runs, [&] { sink ^= WindowStationIsVisible(); });
  DeleteFileA(application.c_str());
  DeleteFileA(exchanger.c_str());
  RemoveDirectoryA(dir.c_str());
  return sink ? 0 : 0;
}
