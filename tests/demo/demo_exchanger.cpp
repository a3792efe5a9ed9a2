// The demo installation's QBExeExchange.exe (tools/demo.sh); the project's own, never shipped. The real
// tool consumes the package; this one only checks that the package file beside it is the one that the
// build embedded and records its verdict beside itself, in demo-verdict.txt, as one line:
//   package complete
// or what is wrong. The expected figures come from demo-expected.txt beside it ("size=N" and
// "sha256=<64 hex>" lines, from the layout tool's check of the built .exe). A complete package is then
// "installed": the application's new build beside it (exchanger-new-application.exe) replaces
// Quandelbrook3.exe, and two more lines give the version before and after, as
//   Quandelbrook3.exe: 3.0.0.3 -> 3.0.0.4
// Ends with exit code 0 when the package is complete and the new build in place, else 1.
#include <windows.h>

#include <string>

#include "ProgramTexts.h"
#include "exchanger_files.h"
#include "win/Sha256Cng.h"

namespace {

// The value of a "key=value" line, without a trailing CR; empty if there is none.
std::string Field(const std::string& text, const std::string& key) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    at = end + 1;
  }
  return std::string();
}

std::string Verdict(const std::string& folder) {
  std::string expected;
  if (!ReadWholeFile(folder + "demo-expected.txt", expected))
    return "no expected figures (demo-expected.txt)";
  const std::string size = Field(expected, "size"), sha = Field(expected, "sha256");
  if (size.empty() || sha.empty()) return "demo-expected.txt lacks size= or sha256=";
  std::string package;
  if (!ReadWholeFile(folder + texts::kPackageFileName, package))
    return std::string("package missing: no ") + texts::kPackageFileName;
  const std::string gotSize = std::to_string(package.size());
  if (gotSize != size) return "package incomplete: " + gotSize + " bytes, " + size + " expected";
  const std::string gotSha = Sha256CngHex(package.data(), package.size());
  if (gotSha.empty()) return "no SHA-256 from the system (bcrypt.dll)";
  if (gotSha != sha) return "package damaged: SHA-256 " + gotSha + ", " + sha + " expected";
  return "package complete";
}

// The file version of an .exe as "a.b.c.d"; "none" when it has none.
std::string FileVersion(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  std::string block(size, '\0');
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, &block[0]) ||
      !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof *fixed)
    return "none";
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionLS));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string folder = OwnFolder();
  const std::string application = folder + texts::kApplicationExe;
  const std::string before = FileVersion(application);
  std::string verdict = Verdict(folder);
  bool installed = false;
  if (verdict == "package complete") {
    installed = CopyFileA((folder + kNewApplicationName).c_str(), application.c_str(), FALSE) != FALSE;
    if (!installed) verdict += ", but the new build could not be put in place";
  }
  const std::string line =
      verdict + "\r\n" + texts::kApplicationExe + ": " + before + " -> " + FileVersion(application) + "\r\n";
  HANDLE file = CreateFileA((folder + "demo-verdict.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
  }
  // One look at the empty queue: the starter's WaitForInputIdle then knows that the start is done.
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  return installed ? 0 : 1;
}
