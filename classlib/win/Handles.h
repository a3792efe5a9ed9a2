// Owners of Win32 handles: each closes what it holds when it goes out of scope.
#pragma once

#include <windows.h>

// A kernel handle. INVALID_HANDLE_VALUE and null both count as "no handle".
class THandle {
 public:
  THandle() = default;
  explicit THandle(HANDLE h) : h_(h) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle(THandle&& other) noexcept : h_(other.Detach()) {}
  THandle& operator=(THandle&& other) noexcept {
    if (this != &other) {
      Close();
      h_ = other.Detach();
    }
    return *this;
  }
  ~THandle() { Close(); }

  bool IsValid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return h_; }
  // Returns CloseHandle's result; the handle is given up either way.
  BOOL Close() {
    BOOL ok = TRUE;
    if (IsValid()) ok = ::CloseHandle(h_);
    h_ = nullptr;
    return ok;
  }
  HANDLE Detach() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void Attach(HANDLE h) {
    Close();
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// A registry key.
class TRegKey {
 public:
  TRegKey() = default;
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  ~TRegKey() { Close(); }
  HKEY Get() const { return k_; }
  HKEY* Receive() {
    Close();
    return &k_;
  }
  bool IsOpen() const { return k_ != nullptr; }
  void Close() {
    if (k_) ::RegCloseKey(k_);
    k_ = nullptr;
  }

 private:
  HKEY k_ = nullptr;
};
