// The update run of the real program, timed from outside, beside its two parts done bare:
//   bench-update.exe PROGRAM DIR PACKAGE [RUNS]
// DIR (with its trailing backslash) is the directory that the registry gives the program; it holds
// the stand-in exchanger as QBExeExchange.exe, which ends at once. Each round
//   - starts PROGRAM, waits for DIR in its field and then kPressDelayMs more, sends BM_CLICK to
//     "Update ausführen" and times it
//     until the click has been handled: the button's handler is the whole run, so the send returns
//     once the closing message is in the log; then checks the log and closes the program;
//   - writes PACKAGE's bytes to the same package file through the payload component (SavePayloadToFile);
//   - launches the same tool and waits for it (CreateProcessAndWait);
//   - times the integrity check's digest in a process of its own (bench-update.exe --hash-once PACKAGE),
//     since the program pays the load of bcrypt.dll once per process. The program takes that digest
//     once its window has shown the directory and waits for the press; the press only compares it
//     with the build's. Hence the ratio printed is what the check would add to the run if the press
//     had to take the digest itself, as it does when pressed before the window got to it. What the
//     press does pay for the check is watched from a second thread: the time from the log line before
//     the check to the line after the write, less the round's bare write.
// Prints the medians (with min and max) and the ratios.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Classes.h"
#include "ProgramTexts.h"
#include "SysUtils.h"
#include "UnitUtils.h"
#include "uBinaryData.h"
#include "win/Handles.h"
#include "win/Sha256Cng.h"

namespace {

const char kPressText[] = "Update ausf\xFChren";
// From the directory shown to the press: far less than a person needs to reach the button, enough
// for the program's own work while it waits (the package's digest).
constexpr DWORD kPressDelayMs = 100;
const char kCloseText[] =
    "Schlie\xDF"
    "en";
const char kClosingMessage[] =
    "Fertig! Quandelbrook 3 sollte jetzt gestartet werden. Sie k\xF6nnen dieses Fenster jetzt schlie\xDF"
    "en.";

double NowMs() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Another process's controls answer WM_GETTEXT only from their thread; a busy one times out.
bool TextOf(HWND w, std::string& text) {
  char buffer[2048];
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(w, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 5000,
                           &length))
    return false;
  text.assign(buffer, std::min<size_t>(length, sizeof buffer - 1));
  return true;
}

struct Found {
  DWORD pid;
  std::vector<HWND> controls;
};

BOOL CALLBACK CollectControl(HWND w, LPARAM param) {
  reinterpret_cast<Found*>(param)->controls.push_back(w);
  return TRUE;
}

BOOL CALLBACK CollectTop(HWND w, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == found->pid && IsWindowVisible(w)) EnumChildWindows(w, CollectControl, param);
  return TRUE;
}

std::vector<HWND> Controls(DWORD pid) {
  Found found{pid, {}};
  EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&found));
  return found.controls;
}

HWND FindControl(DWORD pid, const char* cls, bool (*match)(const std::string&, const std::string&),
                 const std::string& want) {
  char name[64];
  std::string text;
  for (HWND c : Controls(pid))
    if (GetClassNameA(c, name, sizeof name) && lstrcmpiA(name, cls) == 0 && TextOf(c, text) &&
        match(text, want))
      return c;
  return nullptr;
}

bool Equals(const std::string& text, const std::string& want) {
  return text == want;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  THandle owned(file);
  char block[65536];
  DWORD got = 0;
  content.clear();
  while (ReadFile(file, block, sizeof block, &got, nullptr)) {
    if (got == 0) return true;
    content.append(block, got);
  }
  return false;
}

// When the run's log label first showed the line before the package check and the line after the
// write. Another process's window text is read from the system's copy, without a message, so the
// watcher sees each line as the busy run sets it.
struct LineTimes {
  double started = -1;
  double extracted = -1;
};

void WatchLog(HWND label, const std::atomic<bool>& stop, LineTimes& times) {
  char buffer[2048];
  while (!stop && times.extracted < 0) {
    const int n = GetWindowTextA(label, buffer, sizeof buffer);
    const double now = NowMs();
    const std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    if (times.started < 0 && text.find(texts::kUpdateStarted) != std::string::npos) times.started = now;
    if (text.find(texts::kFilesExtracted) != std::string::npos) times.extracted = now;
  }
}

// One whole run of the program; the press-to-message time in `ms` and the time from the line before
// the package check to the line after the write in `checkAndWrite`, or false with the reason.
bool TimeOneRun(const std::string& program, const std::string& dir, double& ms, double& checkAndWrite,
                std::string& why) {
  std::string command = "\"" + program + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    why = "cannot start the program";
    return false;
  }
  THandle process(info.hProcess);
  THandle thread(info.hThread);
  HWND press = nullptr;
  const double start = NowMs();
  while (!press) {
    if (WaitForSingleObject(process.Get(), 5) == WAIT_OBJECT_0) {
      why = "the program ended before its field showed the directory";
      return false;
    }
    if (NowMs() - start > 20000) {
      TerminateProcess(process.Get(), 1);
      why = "the field did not show the directory";
      return false;
    }
    if (FindControl(info.dwProcessId, "Edit", Equals, dir))
      press = FindControl(info.dwProcessId, "Button", Equals, kPressText);
  }
  // The log label: the one without text before the run.
  HWND label = FindControl(info.dwProcessId, "Static", Equals, "");
  Sleep(kPressDelayMs);
  std::atomic<bool> stop{false};
  LineTimes times;
  std::thread watcher;
  if (label) watcher = std::thread(WatchLog, label, std::cref(stop), std::ref(times));
  const double pressed = NowMs();
  DWORD_PTR result = 0;
  const bool handled = SendMessageTimeoutA(press, BM_CLICK, 0, 0, SMTO_NORMAL, 60000, &result) != 0;
  ms = NowMs() - pressed;
  stop = true;
  if (watcher.joinable()) watcher.join();
  HWND close = FindControl(info.dwProcessId, "Button", Equals, kCloseText);
  const bool done = handled && close && FindControl(info.dwProcessId, "Static", EndsWith, kClosingMessage);
  if (close) PostMessageA(close, BM_CLICK, 0, 0);
  if (WaitForSingleObject(process.Get(), 10000) != WAIT_OBJECT_0) TerminateProcess(process.Get(), 1);
  if (!done) {
    why =
        "no closing message and no \"Schlie\xDF"
        "en\" after the press";
    return false;
  }
  if (times.started < 0 || times.extracted < times.started) {
    why = "the log label was not seen showing the run's lines";
    return false;
  }
  checkAndWrite = times.extracted - times.started;
  return true;
}

struct Figures {
  double median, min, max;
};

Figures Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

// The first SHA-256 of a process, as the program's check takes it (bcrypt.dll loaded and the provider
// opened on the way), in microseconds as the exit code; 0 when there is no digest.
int HashOnce(const std::string& packagePath) {
  std::string bytes;
  if (!ReadWholeFile(packagePath, bytes)) return 0;
  const double start = NowMs();
  uint8_t digest[kSha256Length];
  if (!Sha256Cng(bytes.data(), bytes.size(), digest)) return 0;
  return std::max(1, static_cast<int>((NowMs() - start) * 1000.0));
}

// HashOnce in a fresh process; false when it gave no figure.
bool TimeHashInOwnProcess(const std::string& packagePath, double& ms) {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string line = "\"" + std::string(self, n) + "\" --hash-once \"" + packagePath + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  const THandle process(pi.hProcess), thread(pi.hThread);
  DWORD code = 0;
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code) ||
      code == 0)
    return false;
  ms = code / 1000.0;
  return true;
}

void PrintRow(const char* what, const Figures& f) {
  std::printf("%-58s %8.2f ms  (%.2f-%.2f)\n", what, f.median, f.min, f.max);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hash-once") == 0) return HashOnce(argv[2]);
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench-update.exe PROGRAM DIR PACKAGE [RUNS]\n");
    return 2;
  }
  const std::string program = argv[1], dir = argv[2], packagePath = argv[3];
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 31;
  const std::string tool = dir + texts::kExchangerFileName, target = dir + texts::kPackageFileName;

  std::string bytes;
  if (!ReadWholeFile(packagePath, bytes)) {
    std::fprintf(stderr, "cannot read %s\n", packagePath.c_str());
    return 2;
  }
  TBinaryData payload(nullptr);
  TReadOnlyMemoryStream source(bytes.data(), static_cast<int64_t>(bytes.size()));
  payload.LoadPayload(&source);

  std::vector<double> run, write, launch, check, checkAtPress;
  for (int i = -1; i < runs; ++i) {  // one warm-up round
    double ms = 0, checkAndWrite = 0;
    std::string why;
    if (!TimeOneRun(program, dir, ms, checkAndWrite, why)) {
      std::fprintf(stderr, "run %d: %s\n", i + 1, why.c_str());
      return 1;
    }
    double hashMs = 0;
    if (!TimeHashInOwnProcess(packagePath, hashMs)) {
      std::fprintf(stderr, "no SHA-256 from bcrypt.dll\n");
      return 1;
    }
    if (i >= 0) check.push_back(hashMs);
    double t = NowMs();
    try {
      payload.SavePayloadToFile(target);
      const double written = NowMs();
      CreateProcessAndWait(tool, "");
      const double launched = NowMs();
      if (i >= 0) {
        run.push_back(ms);
        write.push_back(written - t);
        checkAtPress.push_back(std::max(0.0, checkAndWrite - (written - t)));
        launch.push_back(launched - written);
      }
    } catch (const Exception& e) {
      std::fprintf(stderr, "%s\n", e.Message().c_str());
      return 1;
    }
  }
  const Figures r = Summary(run), w = Summary(write), l = Summary(launch), c = Summary(check),
                k = Summary(checkAtPress);
  std::printf("%d rounds, package %u bytes, median (min-max)\n", runs, static_cast<unsigned>(bytes.size()));
  PrintRow("update run: press to closing message", r);
  PrintRow("bare package write (SavePayloadToFile, same file)", w);
  PrintRow("bare launch-and-wait (CreateProcessAndWait, same tool)", l);
  std::printf("%-58s %8.2f ms\n", "write + launch", w.median + l.median);
  std::printf("%-58s %8.2f ms\n", "the run's own overhead: run - (write + launch)",
              r.median - w.median - l.median);
  std::printf("%-58s %8.2f\n", "run / (write + launch)", r.median / (w.median + l.median));
  std::printf("%-58s %8.2f\n", "run / write", r.median / w.median);
  std::printf("%-58s %8.2f\n", "run / launch", r.median / l.median);
  PrintRow("integrity check's digest (bcrypt.dll, SHA-256 of the package)", c);
  std::printf("%-58s %8.1f %%\n", "digest / update run, were it taken at the press",
              100.0 * c.median / r.median);
  PrintRow("integrity check at the press (seen: check and write - write)", k);
  std::printf("%-58s %8.1f %%  (target at most 5 %%)\n", "integrity check at the press / update run",
              100.0 * k.median / r.median);
  return 0;
}
