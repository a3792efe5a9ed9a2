// Host stand-in of the file stream over open(2), for the layout tool and the host tests. Its errors
// have the same shape as on Windows, with strerror's text as the system's part.
#include "FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "LibTexts.h"
#include "SysUtils.h"

namespace {

bool SystemClose(intptr_t fd) {
  return ::close(static_cast<int>(fd)) == 0;
}

// Null means the real close; one pointer serves all streams of the process.
filestream_test_seam::TCloseFunction closeFunction = nullptr;

bool CloseNative(intptr_t fd) {
  return closeFunction ? closeFunction(fd) : SystemClose(fd);
}

// Used for error texts only. When the working directory cannot be had, the path stays as given, so
// that the original error is still reported.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string dir = cwd;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + path;
}

}  // namespace

// Returns the function set before, so that a caller can put it back afterwards.
filestream_test_seam::TCloseFunction filestream_test_seam::SetCloseFunction(TCloseFunction fn) {
  TCloseFunction previous = closeFunction;
  closeFunction = fn;
  return previous;
}

TFileStream::TFileStream(const std::string& path, TMode mode) {
  const bool create = mode == TMode::Create;
  // As on Windows: the name is replaced, not the data behind it (a hard link keeps its bytes).
  int fd = -1;
  int code = 0;
  // A missing file is no error here. Any other failure skips the open, and its code goes into the
  // message.
  if (create && ::unlink(path.c_str()) != 0 && errno != ENOENT) code = errno;
  if (code == 0) {
    // O_EXCL makes the open fail if the name has reappeared since the unlink, instead of opening a
    // file that someone else made.
    fd = create ? ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) code = errno;  // before anything else can change it
  }
  if (fd < 0) {
    const std::string text = TrimTrailingBlanksAndStops(std::strerror(code));
    if (create) throw EFCreateError(FormatText(libtexts::kFCreateError, {AbsolutePath(path), text}));
    throw EFOpenError(FormatText(libtexts::kFOpenError, {AbsolutePath(path), text}));
  }
  handle_ = fd;
}

// The result of Close is lost here; a caller that must know about a failed close calls Close
// itself first.
TFileStream::~TFileStream() {
  Close();
}

bool TFileStream::Close() {
  if (handle_ == kNoHandle) return true;
  const intptr_t fd = handle_;
  // Cleared before closing, even if the close fails: a second Close or the destructor must not
  // close a descriptor number that may be in use again.
  handle_ = kNoHandle;
  return CloseNative(fd);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  // One read may give fewer bytes than asked, so it repeats until count is reached, the file ends
  // or an error occurs. The caller sees only the short count, not which of these it was.
  while (done < count) {
    const ssize_t n = ::read(static_cast<int>(handle_), static_cast<char*>(buffer) + done,
                             static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::ReadAt(int64_t position, void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count && position >= 0) {
    const ssize_t n = ::pread(static_cast<int>(handle_), static_cast<char*>(buffer) + done,
                              static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)),
                              static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    // At most 1 GiB goes into one call, so 2.5 GiB take at least three.
    const ssize_t n = ::write(static_cast<int>(handle_), static_cast<const char*>(buffer) + done,
                              static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                     : origin == TSeekOrigin::Current ? SEEK_CUR
                                                      : SEEK_END;
  // Gives the new position from the start of the file, or -1 when the seek fails.
  return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
}

// Gives null for any arguments, so callers must be ready for it.
std::unique_ptr<TStream> OpenInOwnImageFile(const void*, int64_t) {
  return nullptr;
}
