// A named mutex held for the length of a scope, taken without waiting.
#pragma once

#include <string>

#include "win/Handles.h"

class TNamedMutex {
 public:
  enum class TResult { Acquired, Held };

  TNamedMutex() = default;
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;
  ~TNamedMutex() { Release(); }

  // Acquired: this object owns the mutex until Release or its end. Held: another owner has it, or
  // the name cannot be opened at all.
  TResult TryAcquire(const std::string& name);
  void Release();

 private:
  THandle handle_;
  bool owned_ = false;
};
