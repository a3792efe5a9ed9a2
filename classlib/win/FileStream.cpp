#include "FileStream.h"

#include <windows.h>

#include <algorithm>

#include "LibTexts.h"
#include "SysUtils.h"
#include "win/Handles.h"
#include "win/SysText.h"

namespace {

// Null means CloseHandle: a pointer to an imported function would need code to run before the entry.
filestream_test_seam::TCloseFunction closeFunction = nullptr;

HANDLE Native(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

bool CloseNative(intptr_t handle) {
  THandle file(Native(handle));
  if (closeFunction) return closeFunction(reinterpret_cast<intptr_t>(file.Detach()));
  return file.Close();
}

// One ReadFile or WriteFile moves at most a DWORD's worth.
constexpr int64_t kMaxTransfer = 0x40000000;

}  // namespace

filestream_test_seam::TCloseFunction filestream_test_seam::SetCloseFunction(TCloseFunction fn) {
  TCloseFunction previous = closeFunction;
  closeFunction = fn;
  return previous;
}

TFileStream::TFileStream(const std::string& path, TMode mode) {
  const bool create = mode == TMode::Create;
  // Overwriting in place would write through a hard link into whatever file it shares its data with. A
  // read-only or held file refuses the deletion with the error that its overwriting gave; a missing one,
  // or a missing folder, leaves the error to the creation.
  DWORD code = ERROR_SUCCESS;
  if (create && !::DeleteFileA(path.c_str())) {
    code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) code = ERROR_SUCCESS;
  }
  THandle file;
  if (code == ERROR_SUCCESS)
    file.Attach(create ? ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr)
                       : ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    // Taken at once: GetFullPathNameA and the string work below may overwrite the last error.
    if (code == ERROR_SUCCESS) code = ::GetLastError();
    const std::string text = SysErrorMessage(code);
    const std::string full = ExpandFileName(path);
    if (create) throw EFCreateError(FormatText(libtexts::kFCreateError, {full, text}));
    throw EFOpenError(FormatText(libtexts::kFOpenError, {full, text}));
  }
  handle_ = reinterpret_cast<intptr_t>(file.Detach());
}

TFileStream::~TFileStream() {
  Close();
}

bool TFileStream::Close() {
  if (handle_ == kNoHandle) return true;
  const intptr_t h = handle_;
  handle_ = kNoHandle;
  return CloseNative(h);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    if (!::ReadFile(Native(handle_), static_cast<char*>(buffer) + done, ask, &n, nullptr) || n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::ReadAt(int64_t position, void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count && position >= 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(position + done));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position + done) >> 32);
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    if (!::ReadFile(Native(handle_), static_cast<char*>(buffer) + done, ask, &n, &at) || n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    // A short write ends the loop too: on a full disk the next one would only fail.
    if (!::WriteFile(Native(handle_), static_cast<const char*>(buffer) + done, ask, &n, nullptr)) break;
    done += n;
    if (n < ask) break;
  }
  return done;
}

bool RemoveFile(const std::string& path) {
  return ::DeleteFileA(path.c_str()) != FALSE;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const DWORD method = origin == TSeekOrigin::Beginning ? FILE_BEGIN
                       : origin == TSeekOrigin::Current ? FILE_CURRENT
                                                        : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!::SetFilePointerEx(Native(handle_), distance, &result, method)) return -1;
  return result.QuadPart;
}

namespace {

// Opened by the first caller, which is the loading of the main window at the start; never closed,
// so that the file stays the one that was started and cannot change under a run. By its wide name,
// which any folder's name can be given in.
TStream& OwnImageFile() {
  static TFileStream* file = nullptr;
  if (file == nullptr) {
    wchar_t path[32768];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, 32768);
    const HANDLE h = n == 0 || n >= 32768 ? INVALID_HANDLE_VALUE
                                          : ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                          OPEN_EXISTING, 0, nullptr);
    file = new TFileStream(reinterpret_cast<intptr_t>(h));
  }
  return *file;
}

}  // namespace

std::unique_ptr<TStream> OpenInOwnImageFile(const void* data, int64_t size) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(::GetModuleHandleA(nullptr));
  const uint8_t* at = static_cast<const uint8_t*>(data);
  if (at < base || size < 0) return nullptr;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const uint64_t rva = static_cast<uint64_t>(at - base);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    // Only what the section's raw data holds is in the file; its tail beyond that is zeros in memory.
    if (rva < section->VirtualAddress || rva - section->VirtualAddress + size > section->SizeOfRawData)
      continue;
    const int64_t offset = static_cast<int64_t>(section->PointerToRawData + (rva - section->VirtualAddress));
    return std::make_unique<TStreamRange>(OwnImageFile(), offset, size);
  }
  return nullptr;
}
