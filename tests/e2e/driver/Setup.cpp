#include "Setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ProgramTexts.h"
#include "exchanger_files.h"
#include "win/Handles.h"

namespace e2e {

namespace {

// A local static is built at the first call, so no other static object can reach the map before it
// exists.
std::map<std::string, std::string>& Settings() {
  static std::map<std::string, std::string> settings;
  return settings;
}

}  // namespace

void ParseSettings(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* eq = strchr(arg, '=');
    // Words without leading dashes or without '=' are passed over, not reported.
    if (strncmp(arg, "--", 2) != 0 || !eq) continue;
    std::string value = eq + 1;
    if (!value.empty() && value[0] == '/') value = DosPath(value);
    // The first '=' splits the word: "--a=b=c" stores "b=c" under "a". A repeated name keeps its
    // last value.
    Settings()[std::string(arg + 2, eq)] = value;
  }
}

// The reference stays good after the call: it points into the map, whose entries do not move on
// insertion, or to the static empty string.
const std::string& Setting(const std::string& name) {
  static const std::string none;
  const auto it = Settings().find(name);
  return it == Settings().end() ? none : it->second;
}

std::string DosPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  // Wine's own: kernel32 exports it to Windows programs, and the result lives on the process heap.
  using Convert = WCHAR*(CDECL*)(const char*);
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  // Outside Wine kernel32 has no such export, so the path comes back unchanged.
  if (!convert) return path;
  WCHAR* wide = convert(path.c_str());
  if (!wide) return path;
  char narrow[MAX_PATH * 2] = "";
  WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  HeapFree(GetProcessHeap(), 0, wide);
  return narrow;
}

// The leading :: picks the global function with the sharing argument. Sharing for writing matters
// for a file, such as a log, that another process still holds open to write.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  return ::ReadWholeFile(path, bytes, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

::testing::AssertionResult HoldsThePackage(const std::string& path) {
  // In blocks: the package may be larger than this 32-bit process has room for twice.
  THandle package(CreateFileA(Setting("package").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  if (!package.IsValid()) return ::testing::AssertionFailure() << "no package to compare";
  THandle written(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!written.IsValid()) return ::testing::AssertionFailure() << "no package file at " << path;
  std::string a(1 << 20, '\0'), b(1 << 20, '\0');
  for (;;) {
    DWORD gotA = 0, gotB = 0;
    if (!ReadFile(package.Get(), &a[0], static_cast<DWORD>(a.size()), &gotA, nullptr) ||
        !ReadFile(written.Get(), &b[0], static_cast<DWORD>(b.size()), &gotB, nullptr))
      return ::testing::AssertionFailure() << "cannot read " << path << " or the package";
    // Comparing the counts first catches a file that is a mere beginning of the other, since its
    // last block comes back shorter.
    if (gotA != gotB || a.compare(0, gotA, b, 0, gotB) != 0)
      return ::testing::AssertionFailure() << path << " differs from the carried package";
    // The counts are equal here, so zero means that both files ended at the same place.
    if (gotA == 0) return ::testing::AssertionSuccess();
  }
}

// Replaces existing content. Opening fails if the file is read-only or open elsewhere, since
// nothing is shared; a short write also counts as failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  return ok;
}

std::string Utf8(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                  static_cast<int>(wide.size())));
  // Code page 1252 gives one UTF-16 unit per byte, and a unit needs at most three UTF-8 bytes: the
  // euro sign, 0x80, becomes E2 82 AC. Empty text makes both conversions return 0 and stays empty.
  std::string out(wide.size() * 3, '\0');
  out.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0],
                                 static_cast<int>(out.size()), nullptr, nullptr));
  return out;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SetReadOnly(const std::string& path) {
  return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY) != FALSE;
}

// Works depth first, because RemoveDirectoryA takes only an empty folder. Failures are not
// reported: a file still in use stays, and so do the folders above it.
void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      const std::string inside = path + "\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(inside);
      } else {
        // DeleteFileA refuses a read-only file, which SetReadOnly may have left here.
        SetFileAttributesA(inside.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(inside.c_str());
      }
    } while (FindNextFileA(find, &data));
    // The search handle must be closed before the folder is removed, as it keeps the folder in
    // use.
    FindClose(find);
  }
  RemoveDirectoryA(path.c_str());
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  // The order of a search depends on the file system; sorting lets a test compare with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

TempFolder::TempFolder() {
  char temp[MAX_PATH] = "", longTemp[MAX_PATH] = "";
  GetTempPathA(MAX_PATH, temp);
  // The program shows and writes the long form; a test that compares paths needs the same.
  if (!GetLongPathNameA(temp, longTemp, MAX_PATH)) strcpy(longTemp, temp);
  static unsigned counter = 0;
  // GetTempPathA's result ends in a backslash, so none is added. The process id separates test
  // programs running side by side, the counter the folders of one program.
  path_ = std::string(longTemp) + "sep-e2e-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(++counter);
  CreateDirectoryA(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

std::string TempFolder::Sub(const std::string& name) const {
  const std::string sub = path_ + "\\" + name;
  CreateDirectoryA(sub.c_str(), nullptr);
  return sub;
}

namespace {

struct Key {
  HKEY key = nullptr;
  ~Key() {
    if (key) RegCloseKey(key);
  }
};

// Creates the key if it is missing, which is how the destructor's Set can restore a value after
// RemoveKey.
bool OpenLookupKey(Key& k) {
  return RegCreateKeyExA(HKEY_LOCAL_MACHINE, texts::kRegistryKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                         nullptr, &k.key, nullptr) == ERROR_SUCCESS;
}

}  // namespace

LookupValue::LookupValue() {
  Key k;
  if (!OpenLookupKey(k)) return;
  DWORD size = 0;
  if (RegQueryValueExA(k.key, texts::kRegistryValue, nullptr, &type_, nullptr, &size) != ERROR_SUCCESS)
    return;
  // The extra byte keeps the buffer non-empty for a value of zero length; the second query is
  // still told the true size.
  std::vector<BYTE> data(size + 1);
  if (RegQueryValueExA(k.key, texts::kRegistryValue, nullptr, &type_, data.data(), &size) != ERROR_SUCCESS)
    return;
  existed_ = true;
  data_.assign(reinterpret_cast<const char*>(data.data()), size);
}

LookupValue::~LookupValue() {
  if (existed_)
    Set(type_, data_);
  else
    Remove();
}

// The bytes are stored as given, so a string type needs its terminating null within `data`.
bool LookupValue::Set(DWORD type, const std::string& data) {
  Key k;
  return OpenLookupKey(k) &&
         RegSetValueExA(k.key, texts::kRegistryValue, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

bool LookupValue::SetInstallFolder(const std::string& folder) {
  const std::string text = folder + "\\" + texts::kApplicationExe;
  // The size plus one takes in the null that c_str() guarantees.
  return Set(REG_SZ, std::string(text.c_str(), text.size() + 1));
}

bool LookupValue::Remove() {
  Key k;
  if (!OpenLookupKey(k)) return false;
  const LONG rc = RegDeleteValueA(k.key, texts::kRegistryValue);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool LookupValue::RemoveKey() {
  const LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, texts::kRegistryKey);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

std::string StandIn(const char* name) {
  const std::string& exchanger = Setting("standin");
  // Without a backslash, find_last_of gives npos, and npos + 1 wraps to 0, leaving the bare name.
  return exchanger.substr(0, exchanger.find_last_of('\\') + 1) + name;
}

bool SetFileVersion(const std::string& path, const std::string& version) {
  unsigned parts[4];
  if (sscanf(version.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) return false;
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  // VS_FIXEDFILEINFO: the signature, the structure's version, then the file version's two halves.
  const std::string signature("\xBD\x04\xEF\xFE", 4);
  const size_t at = bytes.find(signature);
  // The two halves fill bytes 8 to 15 after the signature's start, so 16 bytes must be there.
  if (at == std::string::npos || at + 16 > bytes.size()) return false;
  const DWORD halves[2] = {MAKELONG(parts[1], parts[0]), MAKELONG(parts[3], parts[2])};
  memcpy(&bytes[at + 8], halves, sizeof halves);
  return WriteWholeFile(path, bytes);
}

Installation::Installation(const std::string& folder, bool exchanger, const std::string& config)
    : folder_(folder) {
  CreateDirectoryA(folder_.c_str(), nullptr);
  PlaceApplication();
  if (exchanger) PlaceExchanger(config);
}

bool Installation::PlaceApplication() const {
  // FALSE lets the copy overwrite, so an updated application can be put back.
  return CopyFileA(StandIn(kStandInApplicationName).c_str(), ApplicationPath().c_str(), FALSE) != FALSE;
}

bool Installation::PlaceExchanger(const std::string& config) const {
  return CopyFileA(Setting("standin").c_str(), (folder_ + "\\" + texts::kExchangerFileName).c_str(), FALSE) &&
         CopyFileA(StandIn(kStandInNewApplicationName).c_str(),
                   (folder_ + "\\" + kNewApplicationName).c_str(), FALSE) &&
         WriteWholeFile(folder_ + "\\" + kExchangerConfigName, config);
}

std::string Installation::PackagePath() const {
  return folder_ + "\\" + texts::kPackageFileName;
}

std::string Installation::ApplicationPath() const {
  return folder_ + "\\" + texts::kApplicationExe;
}

std::map<std::string, std::string> Installation::Record() const {
  std::map<std::string, std::string> record;
  std::string text;
  if (!ReadWholeFile(folder_ + "\\" + kExchangerRecordName, text)) return record;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const size_t eq = line.find('=');
    // Splits at the first '=', so a value may hold more of them; a repeated key keeps its last
    // value.
    if (eq != std::string::npos) record[line.substr(0, eq)] = line.substr(eq + 1);
    begin = end + 1;
  }
  return record;
}

int Installation::Starts() const {
  std::string starts;
  if (!ReadWholeFile(folder_ + "\\" + kExchangerStartsName, starts)) return 0;
  // Each newline counts as one start, so an unfinished last line is not counted.
  return static_cast<int>(std::count(starts.begin(), starts.end(), '\n'));
}

Hold::Hold() {
  static unsigned counter = 0;
  name_ = "sep-e2e-hold-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
  // Manual reset, initially unset: once released it stays set, so a tool that begins waiting later
  // passes straight through.
  event_ = CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
}

Hold::~Hold() {
  if (!event_) return;
  // Never leaves a tool waiting behind a failed test.
  SetEvent(event_);
  CloseHandle(event_);
}

void Hold::Release() const {
  SetEvent(event_);
}

}  // namespace e2e
