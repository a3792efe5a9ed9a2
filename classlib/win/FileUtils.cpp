#include "win/FileUtils.h"

#include <windows.h>

namespace {

// A search handle, which FindClose releases, not CloseHandle.
class TFindHandle {
 public:
  explicit TFindHandle(HANDLE h) : h_(h) {}
  TFindHandle(const TFindHandle&) = delete;
  TFindHandle& operator=(const TFindHandle&) = delete;
  ~TFindHandle() {
    if (IsValid()) ::FindClose(h_);
  }
  bool IsValid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

}  // namespace

bool FileExists(const std::string& path) {
  WIN32_FIND_DATAA data;
  TFindHandle find(::FindFirstFileA(path.c_str(), &data));
  return find.IsValid() && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool AnsiLeadByte(unsigned char c) {
  return ::IsDBCSLeadByte(c) != FALSE;
}
