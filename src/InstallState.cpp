#include "InstallState.h"

#include <windows.h>
// K32EnumProcesses: kernel32's own from Windows 7 on (PSAPI_VERSION 2).
#include <psapi.h>

#include <cstring>

#include "win/Handles.h"

namespace {

using TGetFileVersionInfoSizeA = DWORD(WINAPI*)(LPCSTR, LPDWORD);
using TGetFileVersionInfoA = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
using TVerQueryValueA = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);

// version.dll is no DLL that Windows always maps from the system folder: imported, it would be looked
// for beside the program first. Loaded by its full path instead, as bcrypt.dll is.
HMODULE LoadSystemDll(const char* name) {
  char dir[MAX_PATH];
  const UINT n = ::GetSystemDirectoryA(dir, sizeof dir);
  if (n == 0 || n >= sizeof dir) return nullptr;
  return ::LoadLibraryA((std::string(dir, n) + "\\" + name).c_str());
}

template <typename F>
F Bind(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The full path with its long names; as given when the system cannot make it.
std::string LongFullPath(const std::string& path) {
  char full[MAX_PATH * 2], longer[MAX_PATH * 2];
  DWORD n = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return path;
  n = ::GetLongPathNameA(full, longer, sizeof longer);
  return n == 0 || n >= sizeof longer ? std::string(full) : std::string(longer, n);
}

// Opened for no access at all, so that a running program's image or a locked file opens too.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  THandle file(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.IsValid() && ::GetFileInformationByHandle(file.Get(), &info);
}

// The part after the last backslash.
const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

bool ReadFileVersion(const std::string& path, TFileVersion& version) {
  const HMODULE module = LoadSystemDll("version.dll");
  if (module == nullptr) return false;
  bool ok = false;
  const auto getSize = Bind<TGetFileVersionInfoSizeA>(module, "GetFileVersionInfoSizeA");
  const auto getInfo = Bind<TGetFileVersionInfoA>(module, "GetFileVersionInfoA");
  const auto query = Bind<TVerQueryValueA>(module, "VerQueryValueA");
  DWORD ignored = 0;
  const DWORD size = getSize && getInfo && query ? getSize(path.c_str(), &ignored) : 0;
  if (size != 0) {
    std::string block(size, '\0');
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (getInfo(path.c_str(), 0, size, &block[0]) &&
        query(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed) {
      version = FileVersionFromHalves(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
      ok = true;
    }
  }
  ::FreeLibrary(module);
  return ok;
}

void TRunningPrograms::Take() {
  paths_.clear();
  // The process ids alone, not a toolhelp snapshot: under Wine the snapshot costs several times more.
  DWORD ids[1024], bytes = 0;
  if (!::K32EnumProcesses(ids, sizeof ids, &bytes)) return;
  // This process is listed too: its image is neither the application nor the exchanger.
  for (DWORD i = 0; i < bytes / sizeof ids[0]; ++i) {
    THandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[i]));
    char image[MAX_PATH * 2];
    DWORD length = sizeof image;
    // A process that cannot be opened (a protected one) gives no handle, and then no name either.
    if (::QueryFullProcessImageNameA(process.Get(), 0, image, &length)) paths_.append(image, length + 1);
  }
}

bool TRunningPrograms::Include(const std::string& path) const {
  const char* name = BaseName(path.c_str());
  BY_HANDLE_FILE_INFORMATION wanted, info;
  const bool identified = FileIdentity(path, wanted);
  for (const char* image = paths_.c_str(); *image != '\0'; image += std::strlen(image) + 1) {
    // Opening every image costs more than the listing: only an image of the same name, or one that
    // may be a short name, can be the file.
    const char* imageName = BaseName(image);
    if (::lstrcmpiA(imageName, name) != 0 && std::strchr(imageName, '~') == nullptr) continue;
    if (identified && FileIdentity(image, info)) {
      if (info.dwVolumeSerialNumber == wanted.dwVolumeSerialNumber &&
          info.nFileIndexHigh == wanted.nFileIndexHigh && info.nFileIndexLow == wanted.nFileIndexLow)
        return true;
    } else if (::lstrcmpiA(LongFullPath(image).c_str(), LongFullPath(path).c_str()) == 0) {
      return true;
    }
  }
  return false;
}

bool IsStartableProgram(const std::string& path) {
  DWORD type = 0;
  return ::GetBinaryTypeA(path.c_str(), &type) && (type == SCS_32BIT_BINARY || type == SCS_64BIT_BINARY);
}

bool AvailableBytes(const std::string& dir, uint64_t& bytes) {
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExA(dir.c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

bool RenameWaitsForRestart(const std::string& folder) {
  TRegKey key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExA(key.Get(), "PendingFileRenameOperations", nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != REG_MULTI_SZ || size == 0)
    return false;
  std::string operations(size, '\0');
  if (::RegQueryValueExA(key.Get(), "PendingFileRenameOperations", nullptr, &type,
                         reinterpret_cast<BYTE*>(&operations[0]), &size) != ERROR_SUCCESS)
    return false;
  operations.resize(size);
  return RenameWaitsInFolder(operations, LongFullPath(folder));
}

bool WindowStationIsVisible() {
  USEROBJECTFLAGS flags{};
  const bool flagsRead = ::GetUserObjectInformationA(::GetProcessWindowStation(), UOI_FLAGS, &flags,
                                                     sizeof flags, nullptr) != FALSE;
  DWORD session = 0;
  const bool sessionRead = ::ProcessIdToSessionId(::GetCurrentProcessId(), &session) != FALSE;
  return WindowCanBeSeen(flagsRead, flags.dwFlags, sessionRead, session);
}
