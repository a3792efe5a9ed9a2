// Stands in for the application's exchanger tool in the tests; it is never shipped.
//
// At start it writes exchanger-record.txt beside itself, one "key=value" line each, LF-separated:
//   command_line=<GetCommandLineA, exactly>
//   current_directory=<GetCurrentDirectoryA>
//   package_size=<bytes>|missing
//   package_sha256=<64 lower-case hex>|missing
// for the file Patch_quandelbrook3_exe_3_0_0_3-3_0_0_4.qbz beside itself (with "digest=0" the digest
// line reads "package_sha256=not_taken": a benchmark then leaves the hash of a large package out of
// the time it measures, and compares the bytes itself afterwards). Then it sleeps, appends
//   ended_exit_code=<code>
// and ends with that code. Sleep and code come from exchanger-config.txt beside itself
// ("sleep_ms=500 exit=3", blanks or line breaks between), else from the environment
// (SEP_EXCHANGER_SLEEP_MS, SEP_EXCHANGER_EXIT), else 0 and 0. With "hold=NAME" it waits, after its
// record, until the named event NAME is set, however long that takes: a test then decides when the
// run that waits for the tool goes on. With "wait_release=1" it waits, after the sleep, until a file
// exchanger-release appears beside it. With "crash=1" it dies of an access violation instead of ending,
// without the last line. Each start also appends one line to exchanger-starts.txt, so that tests can
// count the starts. Before its last line it puts the application's new build in place, as the real
// tool does: exchanger-new-application.exe beside it, if there is one, copied over Quandelbrook3.exe
// (with "update=0" it leaves the old one), and appends
//   application_updated=1|0|failed
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ProgramTexts.h"
#include "exchanger_files.h"
#include "win/Sha256Cng.h"

namespace {

void WriteText(const std::string& path, const std::string& text, bool append) {
  HANDLE file = CreateFileA(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Environment(const char* name) {
  char value[64];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// Reads "key=value" words separated by blanks or line breaks; unknown keys are ignored.
struct TConfig {
  DWORD sleepMs = 0;
  UINT exitCode = 0;
  std::string hold;
  bool waitRelease = false;
  bool crash = false;
  bool update = true;
  bool digest = true;
};

void ReadConfig(const std::string& text, TConfig& config) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    const size_t begin = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 32) ++i;
    const std::string word = text.substr(begin, i - begin);
    const size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = word.substr(0, eq);
    const DWORD value = std::strtoul(word.c_str() + eq + 1, nullptr, 10);
    if (key == "sleep_ms") config.sleepMs = value;
    if (key == "exit") config.exitCode = value;
    if (key == "hold") config.hold = word.substr(eq + 1);
    if (key == "wait_release") config.waitRelease = value != 0;
    if (key == "crash") config.crash = value != 0;
    if (key == "update") config.update = value != 0;
    if (key == "digest") config.digest = value != 0;
  }
}

// The file's size and, when asked, its SHA-256, read in blocks: a package may be larger than this
// 32-bit process has room for in one piece.
bool DigestFile(const std::string& path, bool takeDigest, unsigned long long& size, std::string& hex) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!takeDigest) {
    LARGE_INTEGER length;
    const bool known = GetFileSizeEx(file, &length) != FALSE;
    CloseHandle(file);
    size = known ? static_cast<unsigned long long>(length.QuadPart) : 0;
    hex = "not_taken";
    return known;
  }
  TSha256Cng hash;
  hash.Restart();
  std::string block(1 << 20, '\0');
  size = 0;
  DWORD got = 0;
  bool ok;
  while ((ok = ReadFile(file, &block[0], static_cast<DWORD>(block.size()), &got, nullptr) != FALSE) &&
         got > 0) {
    ok = hash.Update(block.data(), got);
    if (!ok) break;
    size += got;
  }
  CloseHandle(file);
  uint8_t digest[kSha256Length];
  if (!ok || !hash.Finish(digest)) return false;
  static const char kDigits[] = "0123456789abcdef";
  hex.clear();
  for (uint8_t b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string folder = OwnFolder();

  char currentDirectory[MAX_PATH];
  const DWORD cdLength = GetCurrentDirectoryA(MAX_PATH, currentDirectory);
  std::string record = std::string("command_line=") + GetCommandLineA() + "\n";
  record += "current_directory=" + std::string(currentDirectory, cdLength) + "\n";

  TConfig config;
  ReadConfig(
      "sleep_ms=" + Environment("SEP_EXCHANGER_SLEEP_MS") + " exit=" + Environment("SEP_EXCHANGER_EXIT"),
      config);
  std::string configText;
  if (ReadWholeFile(folder + kExchangerConfigName, configText)) ReadConfig(configText, config);

  unsigned long long packageSize = 0;
  std::string packageSha;
  if (DigestFile(folder + texts::kPackageFileName, config.digest, packageSize, packageSha)) {
    record += "package_size=" + std::to_string(packageSize) + "\n";
    record += "package_sha256=" + packageSha + "\n";
  } else {
    record += "package_size=missing\npackage_sha256=missing\n";
  }
  WriteText(folder + kExchangerRecordName, record, false);
  WriteText(folder + kExchangerStartsName, "started\n", true);
  const DWORD sleepMs = config.sleepMs;
  const std::string release = folder + "exchanger-release";
  // Whoever comes first creates the event, unset.
  HANDLE held = config.hold.empty() ? nullptr : CreateEventA(nullptr, TRUE, FALSE, config.hold.c_str());
  // Sleeps as a GUI program idles: in its message loop. Each look at the empty queue tells a
  // starter's WaitForInputIdle that the start is done (Wine makes that event only when the starter
  // asks, so one early look would not do).
  const DWORD start = GetTickCount();
  MSG msg;
  for (;;) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    const DWORD elapsed = GetTickCount() - start;
    if (held) {
      if (MsgWaitForMultipleObjects(1, &held, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
      continue;
    }
    if (elapsed >= sleepMs &&
        (!config.waitRelease || GetFileAttributesA(release.c_str()) != INVALID_FILE_ATTRIBUTES))
      break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE,
                              elapsed >= sleepMs ? 10 : std::min<DWORD>(sleepMs - elapsed, 10), QS_ALLINPUT);
  }
  if (held) CloseHandle(held);

  if (config.crash) {
    // volatile, so that the compiler keeps the write it could prove undefined.
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  const std::string fresh = folder + kNewApplicationName;
  const char* updated = "0";
  if (config.update && GetFileAttributesA(fresh.c_str()) != INVALID_FILE_ATTRIBUTES)
    updated = CopyFileA(fresh.c_str(), (folder + texts::kApplicationExe).c_str(), FALSE) ? "1" : "failed";
  WriteText(folder + kExchangerRecordName, std::string("application_updated=") + updated + "\n", true);
  WriteText(folder + kExchangerRecordName, "ended_exit_code=" + std::to_string(config.exitCode) + "\n", true);
  return static_cast<int>(config.exitCode);
}
