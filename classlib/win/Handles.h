// Owners of Win32 handles and shell resources: each is non-copyable, gives back what it holds when it
// goes out of scope, and can give it up early (Close, with the system's verdict) or hand it on (Detach).
#pragma once

#include <windows.h>
// After windows.h, which the lean build trims of the COM declarations.
#include <objbase.h>

// An owner of one handle; `Traits` says what counts as no handle and how one is given back.
template <class Traits>
class TScopedHandle {
 public:
  using Type = typename Traits::Type;

  TScopedHandle() = default;
  explicit TScopedHandle(Type h) : h_(h) {}
  TScopedHandle(const TScopedHandle&) = delete;
  TScopedHandle& operator=(const TScopedHandle&) = delete;
  TScopedHandle(TScopedHandle&& other) noexcept : h_(other.Detach()) {}
  TScopedHandle& operator=(TScopedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      h_ = other.Detach();
    }
    return *this;
  }
  ~TScopedHandle() { Close(); }

  bool IsValid() const { return Traits::IsValid(h_); }
  Type Get() const { return h_; }
  // False when the system reports a failure; the handle is given up either way.
  bool Close() {
    const bool ok = !IsValid() || Traits::Close(h_);
    h_ = Type();
    return ok;
  }
  Type Detach() {
    const Type h = h_;
    h_ = Type();
    return h;
  }
  void Attach(Type h) {
    Close();
    h_ = h;
  }
  // For a function that hands out a handle through a pointer; whatever was held is closed first.
  Type* Receive() {
    Close();
    return &h_;
  }

 private:
  Type h_ = Type();
};

namespace handle_traits {
// Functions that return a kernel handle give null or INVALID_HANDLE_VALUE for none.
struct Kernel {
  using Type = HANDLE;
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static bool Close(HANDLE h) { return ::CloseHandle(h) != FALSE; }
};
// A search handle is released by FindClose, never by CloseHandle.
struct Find {
  using Type = HANDLE;
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static bool Close(HANDLE h) { return ::FindClose(h) != FALSE; }
};
struct RegKey {
  using Type = HKEY;
  static bool IsValid(HKEY k) { return k != nullptr; }
  static bool Close(HKEY k) { return ::RegCloseKey(k) == ERROR_SUCCESS; }
};
// Memory that the system allocated for the caller with LocalAlloc (a converted security descriptor).
struct Local {
  using Type = HLOCAL;
  static bool IsValid(HLOCAL m) { return m != nullptr; }
  static bool Close(HLOCAL m) { return ::LocalFree(m) == nullptr; }
};
// Fonts, brushes, pens, bitmaps that the program made; stock and system objects need no owner.
template <class T>
struct GdiObject {
  using Type = T;
  static bool IsValid(T o) { return o != nullptr; }
  static bool Close(T o) { return ::DeleteObject(o) != FALSE; }
};
}  // namespace handle_traits

using THandle = TScopedHandle<handle_traits::Kernel>;
using TFindHandle = TScopedHandle<handle_traits::Find>;
using TRegKey = TScopedHandle<handle_traits::RegKey>;
using TLocalMem = TScopedHandle<handle_traits::Local>;
template <class T>
using TGdiObject = TScopedHandle<handle_traits::GdiObject<T>>;

// A device context of a window (null: the screen) from GetDC, given back with ReleaseDC.
class TWindowDC {
 public:
  explicit TWindowDC(HWND window) : window_(window), dc_(::GetDC(window)) {}
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  ~TWindowDC() { Close(); }
  bool IsValid() const { return dc_ != nullptr; }
  HDC Get() const { return dc_; }
  bool Close() {
    const bool ok = dc_ == nullptr || ::ReleaseDC(window_, dc_) == 1;
    dc_ = nullptr;
    return ok;
  }

 private:
  HWND window_;
  HDC dc_;
};

// An object selected into a device context; the one it replaced is selected again at the end, before
// the context is given back or the object deleted (so declare it after both owners).
class TSelectedObject {
 public:
  TSelectedObject(HDC dc, HGDIOBJ object)
      : dc_(dc), previous_(dc != nullptr && object != nullptr ? ::SelectObject(dc, object) : nullptr) {}
  TSelectedObject(const TSelectedObject&) = delete;
  TSelectedObject& operator=(const TSelectedObject&) = delete;
  ~TSelectedObject() { Close(); }
  bool Close() {
    const bool ok = previous_ == nullptr || ::SelectObject(dc_, previous_) != nullptr;
    previous_ = nullptr;
    return ok;
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// The calling thread's COM initialisation, given back at the end. S_FALSE (already initialised on this
// thread) also takes a reference that must be given back.
class TComInit {
 public:
  TComInit() : initialised_(SUCCEEDED(::CoInitialize(nullptr))) {}
  TComInit(const TComInit&) = delete;
  TComInit& operator=(const TComInit&) = delete;
  ~TComInit() {
    if (initialised_) ::CoUninitialize();
  }

 private:
  bool initialised_;
};

// A reference to a COM interface, released at the end.
template <class I>
class TComRef {
 public:
  TComRef() = default;
  TComRef(const TComRef&) = delete;
  TComRef& operator=(const TComRef&) = delete;
  ~TComRef() { Close(); }
  I* Get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Close() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  I** Receive() {
    Close();
    return &p_;
  }

 private:
  I* p_ = nullptr;
};

// A block of the shell allocator's memory (a buffer or an item list), freed through that allocator,
// which must outlive the owner.
class TShellMem {
 public:
  TShellMem(IMalloc* malloc, void* block) : malloc_(malloc), block_(block) {}
  TShellMem(const TShellMem&) = delete;
  TShellMem& operator=(const TShellMem&) = delete;
  ~TShellMem() { Close(); }
  void* Get() const { return block_; }
  void Close() {
    if (block_ != nullptr) malloc_->Free(block_);
    block_ = nullptr;
  }
  void* Detach() {
    void* block = block_;
    block_ = nullptr;
    return block;
  }

 private:
  IMalloc* malloc_;
  void* block_;
};
