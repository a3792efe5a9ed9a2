// Starts one patch program, drives it through a whole update from outside and prints how long each
// stage took to reach the screen, measured from just before CreateProcess:
//   measure.exe [--press-delay MS] <program.exe> <installation directory>
// (the press MS after the directory shows, as a person's would come; 0, at once, without the option)
// prints one line
//   window_ms=.. directory_ms=.. done_ms=.. press_to_done_ms=.. peak_working_set=.. closed=yes|no
// or "error=<what>" with exit code 1. Unattended:
//   measure.exe --silent <program.exe> <arguments>
// starts the program with the arguments, shows nothing to it, and prints "silent_ms=.. exit=.." for
// the time from just before CreateProcess to its end, and "silent_peak_working_set=..", the peak working
// set seen while it ran (polled every 1 ms: Wine reports zeros once it has ended). And
//   measure.exe --digest <file>
// prints "digest_ms=..", what the program's check of a package with the file's bytes takes over them
// in memory (the provider loaded before the clock starts), the part of a run that the package check
// costs: by chunks on several threads for a large package, as the program does, with
// "digest_threads=.." threads; and "digest_one_thread_ms=..", the whole digest on one thread. Works on any
// program that shows the directory in an Edit control, offers a button "Update ausführen", and ends with a
// button "Schließen" and a control whose text ends with the closing message: ours and the installer built
// from peer.nsi both do.
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PackageChunks.h"
#include "win/Handles.h"
#include "win/ParallelSha256.h"
#include "win/Sha256Cng.h"

namespace {

const char kPressText[] = "Update ausf\xFChren";
const char kCloseText[] =
    "Schlie\xDF"
    "en";
const char kClosingMessage[] =
    "Fertig! Quandelbrook 3 sollte jetzt gestartet werden. Sie k\xF6nnen dieses Fenster jetzt schlie\xDF"
    "en.";
const DWORD kGiveUpMs = 60000;

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// GetWindowText does not ask another process's Edit control for its text; WM_GETTEXT does. The
// timeout covers a program that handles no messages while it runs its update: the answer then
// comes as soon as it returns to its message loop.
bool TextOf(HWND w, std::string& text) {
  char buffer[2048];
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 10000,
                           &length))
    return false;
  text.assign(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
  return true;
}

// Button texts may carry an accelerator: "&Schließen" counts as "Schließen".
std::string WithoutAccelerator(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool SameDirectory(std::string shown, std::string expected) {
  // One program shows the directory with its trailing backslash, the other without.
  if (!shown.empty() && shown.back() == '\\') shown.pop_back();
  if (!expected.empty() && expected.back() == '\\') expected.pop_back();
  return !shown.empty() && lstrcmpiA(shown.c_str(), expected.c_str()) == 0;
}

struct Control {
  HWND handle;
  std::string className;
};

struct Windows {
  DWORD pid;
  std::vector<HWND> topLevel;  // visible ones only
  std::vector<Control> controls;
};

BOOL CALLBACK CollectControl(HWND w, LPARAM param) {
  if (!IsWindowVisible(w)) return TRUE;
  char name[64];
  if (!GetClassNameA(w, name, sizeof name)) return TRUE;
  reinterpret_cast<Windows*>(param)->controls.push_back({w, name});
  return TRUE;
}

BOOL CALLBACK CollectTopLevel(HWND w, LPARAM param) {
  auto* found = reinterpret_cast<Windows*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == found->pid && IsWindowVisible(w) && !IsIconic(w)) found->topLevel.push_back(w);
  return TRUE;
}

// The visible top-level windows of the process and, when asked, all their visible descendants.
Windows Snapshot(DWORD pid, bool withControls) {
  Windows found{pid, {}, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&found));
  if (withControls)
    for (HWND top : found.topLevel) EnumChildWindows(top, CollectControl, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool IsClass(const Control& c, const char* name) {
  return lstrcmpiA(c.className.c_str(), name) == 0;
}

HWND FindButton(const Windows& found, const char* caption) {
  std::string text;
  for (const Control& c : found.controls)
    if (IsClass(c, "Button") && IsWindowEnabled(c.handle) && TextOf(c.handle, text) &&
        WithoutAccelerator(text) == caption)
      return c.handle;
  return nullptr;
}

bool ShowsDirectory(const Windows& found, const std::string& directory) {
  std::string text;
  for (const Control& c : found.controls)
    if (IsClass(c, "Edit") && TextOf(c.handle, text) && SameDirectory(text, directory)) return true;
  return false;
}

bool ShowsClosingMessage(const Windows& found) {
  std::string text;
  for (const Control& c : found.controls)
    if (IsClass(c, "Static") && TextOf(c.handle, text) && EndsWith(text, kClosingMessage)) return true;
  return false;
}

int Fail(const char* what) {
  std::printf("error=%s\n", what);
  return 1;
}

// A run without a window, as a software-distribution tool starts it: to the process's end.
int MeasureSilent(const char* program, const char* arguments) {
  std::string command = std::string("\"") + program + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const double start = NowMs();
  if (!CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return Fail("CreateProcess failed");
  THandle process(info.hProcess);
  THandle thread(info.hThread);
  SIZE_T peak = 0;
  while (WaitForSingleObject(process.Get(), 1) != WAIT_OBJECT_0) {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process.Get(), &memory, sizeof memory) && memory.PeakWorkingSetSize > peak)
      peak = memory.PeakWorkingSetSize;
    if (NowMs() - start > kGiveUpMs) {
      TerminateProcess(process.Get(), 1);
      return Fail("the unattended run did not end");
    }
  }
  const double end = NowMs();
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  std::printf("silent_ms=%.1f silent_peak_working_set=%lu exit=%lu\n", end - start,
              static_cast<unsigned long>(peak), static_cast<unsigned long>(code));
  return 0;
}

}  // namespace

int MeasureDigest(const char* path) {
  THandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (file.Get() == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.Get(), &size))
    return Fail("cannot open the file");
  std::vector<char> bytes(static_cast<size_t>(size.QuadPart));
  for (size_t done = 0; done < bytes.size();) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 24));
    if (!ReadFile(file.Get(), bytes.data() + done, ask, &n, nullptr) || n == 0)
      return Fail("cannot read the file");
    done += n;
  }
  uint8_t digest[kSha256Length];
  Sha256Cng("", 0, digest);
  double start = NowMs();
  if (!Sha256Cng(bytes.data(), bytes.size(), digest)) return Fail("no SHA-256");
  const double oneThread = NowMs() - start;
  // As the program checks a package of this size: by chunks on as many threads as it would start,
  // the calling thread among them, or the whole digest as above.
  const int64_t total = static_cast<int64_t>(bytes.size());
  const uint32_t chunkSize = ChunkSizeFor(total);
  const size_t count = ChunkCount(total, chunkSize);
  DWORD_PTR process = 0, system = 0;
  unsigned processors = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) ++processors;
  const unsigned threads = DigestThreads(total, count, processors);
  double checked = oneThread;
  if (threads > 1) {
    std::vector<uint8_t> expected(count * kSha256Length);
    std::vector<TDigestRange> ranges(count);
    TChunkDigests chunks;
    chunks.ChunkSize = chunkSize;
    for (size_t i = 0; i < count; ++i) {
      ranges[i] = {chunks.Offset(i), chunks.Length(i, total), expected.data() + i * kSha256Length};
      uint8_t one[kSha256Length];
      if (!Sha256Cng(bytes.data() + ranges[i].Offset, static_cast<size_t>(ranges[i].Length), one))
        return Fail("no SHA-256");
      std::memcpy(expected.data() + i * kSha256Length, one, kSha256Length);
    }
    TReadOnlyMemoryStream source(bytes.data(), total);
    TParallelSha256Check check;
    start = NowMs();
    check.Start(source, std::move(ranges), threads - 1);
    if (check.Finish() != TDigestVerdict::Match) return Fail("the chunks do not match");
    checked = NowMs() - start;
  }
  std::printf("digest_ms=%.1f\ndigest_one_thread_ms=%.1f\ndigest_threads=%u\n", checked, oneThread, threads);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--digest") == 0) return MeasureDigest(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--silent") == 0) return MeasureSilent(argv[2], argv[3]);
  double pressDelayMs = 0;
  if (argc == 5 && std::strcmp(argv[1], "--press-delay") == 0) {
    pressDelayMs = std::atof(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: measure.exe [--press-delay MS] <program.exe> <installation directory>\n"
                 "       measure.exe --silent <program.exe> <arguments>\n");
    return 2;
  }
  std::string command = std::string("\"") + argv[1] + "\"";
  const std::string directory = argv[2];

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const double start = NowMs();
  if (!CreateProcessA(argv[1], &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return Fail("CreateProcess failed");
  THandle process(info.hProcess);
  THandle thread(info.hThread);

  enum Stage { kWindow, kDirectory, kDone } stage = kWindow;
  double windowAt = 0, directoryAt = 0, pressedAt = 0, doneAt = 0;
  HWND closeButton = nullptr;
  while (stage != kDone || closeButton == nullptr) {
    if (WaitForSingleObject(process.Get(), 1) == WAIT_OBJECT_0) return Fail("program ended before the end");
    if (NowMs() - start > kGiveUpMs) {
      TerminateProcess(process.Get(), 1);
      return Fail(stage == kWindow      ? "no window"
                  : stage == kDirectory ? "no directory shown"
                                        : "no closing message");
    }
    const Windows found = Snapshot(info.dwProcessId, stage != kWindow);
    if (found.topLevel.empty()) continue;
    if (stage == kWindow) {
      windowAt = NowMs();
      stage = kDirectory;
      continue;
    }
    if (stage == kDirectory) {
      if (directoryAt == 0) {
        if (!ShowsDirectory(found, directory)) continue;
        directoryAt = NowMs();
      }
      if (NowMs() - directoryAt < pressDelayMs) continue;
      const HWND press = FindButton(found, kPressText);
      if (!press) {
        TerminateProcess(process.Get(), 1);
        return Fail("no button to start the update");
      }
      // BM_CLICK is the button's own click (down, up, BN_CLICKED to its parent), as a user's click is.
      pressedAt = NowMs();
      PostMessageA(press, BM_CLICK, 0, 0);
      stage = kDone;
      continue;
    }
    if (!ShowsClosingMessage(found)) continue;
    closeButton = FindButton(found, kCloseText);
    if (closeButton) doneAt = NowMs();
  }

  // Wine reports zeros for a process that has ended, so ask while it still runs.
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (!GetProcessMemoryInfo(process.Get(), &memory, sizeof memory)) memory.PeakWorkingSetSize = 0;

  PostMessageA(closeButton, BM_CLICK, 0, 0);
  const bool closed = WaitForSingleObject(process.Get(), 10000) == WAIT_OBJECT_0;
  if (!closed) TerminateProcess(process.Get(), 1);

  std::printf(
      "window_ms=%.1f directory_ms=%.1f done_ms=%.1f press_to_done_ms=%.1f peak_working_set=%lu closed=%s\n",
      windowAt - start, directoryAt - start, doneAt - start, doneAt - pressedAt,
      static_cast<unsigned long>(memory.PeakWorkingSetSize), closed ? "yes" : "no");
  return 0;
}
