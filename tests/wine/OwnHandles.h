// This process's open handles, registry keys included, found by asking for each handle value in turn.
// GetProcessHandleCount is a stub under Wine (always 0), and the system's handle list
// (SystemHandleInformation) is not safe to ask for: Wine 8's server has been seen to crash on it while
// other processes start and end, which takes every program of the prefix with it.
#pragma once

#include <windows.h>

#include <set>

inline std::set<HANDLE> OwnHandles() {
  // Handle values are multiples of 4 and handed out lowest free first, so the open ones lie below the
  // highest in use; a long run of free values past it ends the search.
  const ULONG_PTR kStep = 4, kFreeRun = 1024 * kStep, kAtLeast = 0x4000;
  std::set<HANDLE> handles;
  ULONG_PTR last = 0;
  for (ULONG_PTR value = kStep; value <= kAtLeast || value - last <= kFreeRun; value += kStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      handles.insert(reinterpret_cast<HANDLE>(value));
      last = value;
    }
  }
  return handles;
}
