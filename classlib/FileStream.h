// A stream over a file of the operating system. Portable header; one implementation per side
// (classlib/win on Windows, classlib/posix for the host tool and host tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"
#include "SysUtils.h"

class TFileStream : public TStream {
 public:
  enum class TMode {
    // A new file, read and write, no other opener while open. A file already at the name is deleted
    // first: a link there loses only its name, and one planted again before the creation makes it fail.
    Create,
    OpenRead,  // an existing file, read only, others may read too
  };

  // Raises EFCreateError (Create) or EFOpenError (OpenRead) with the absolute path and the system's text.
  TFileStream(const std::string& path, TMode mode);
  // Takes over a handle (descriptor) that is already open; one that is not gives a stream whose every
  // read and seek fails.
  explicit TFileStream(intptr_t nativeHandle) : handle_(nativeHandle) {}
  // Closes a file still open; the result of that close is lost, so call Close on the normal path.
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  // Bytes written; fewer than `count` (0 when the system refuses) is a failure for the caller to report.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // A positioned read of the system's, safe from several threads. On Windows it leaves the file's
  // position after the bytes read, which is why nobody else may read or seek meanwhile.
  int64_t ReadAt(int64_t position, void* buffer, int64_t count) override;

  // Closes the file; false when the system reports a failure. The handle is given up either way.
  bool Close();
  bool IsOpen() const { return handle_ != kNoHandle; }

 private:
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;  // HANDLE on Windows, file descriptor on the host
};

// The `size` bytes that lie at `data` in the running program's own image, read from the program's
// file where the image was loaded from, so that they never have to be in memory; null when they lie
// in no part of the image that the file holds (and always on the host). The file is opened once, at
// the first call, with read sharing only (nobody can change it while the program runs), and is kept
// to the process's end; a read of it that fails yields fewer bytes, never a crash.
std::unique_ptr<TStream> OpenInOwnImageFile(const void* data, int64_t size);

// Removes the file at `path`; false when the system refuses.
bool RemoveFile(const std::string& path);

// The file that should be read cannot be opened.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Seam for tests only: replaces the function that closes the native handle (CloseHandle, close(2)),
// because a failing close cannot be provoked for real. It receives the handle and returns the close's
// success; a replacement should still close the handle. Null restores the system's function.
namespace filestream_test_seam {
using TCloseFunction = bool (*)(intptr_t nativeHandle);
TCloseFunction SetCloseFunction(TCloseFunction fn);
}  // namespace filestream_test_seam
