#include "win/Mutex.h"

TNamedMutex::TResult TNamedMutex::TryAcquire(const std::string& name) {
  Release();
  // A mutex that a run as SYSTEM created carries a security descriptor that lets a user's run neither
  // open nor create it: ERROR_ACCESS_DENIED then means that such a run holds it. Any other failure
  // (the name taken by an object of another type) counts the same way: without the mutex two runs
  // could write the same package file under each other's exchanger.
  handle_.Attach(::CreateMutexA(nullptr, FALSE, name.c_str()));
  if (!handle_.IsValid()) return TResult::Held;
  switch (::WaitForSingleObject(handle_.Get(), 0)) {
    case WAIT_OBJECT_0:
    // The owner ended without releasing it (it crashed): its run is over, so the mutex is ours.
    case WAIT_ABANDONED:
      owned_ = true;
      return TResult::Acquired;
    default:
      handle_.Close();
      return TResult::Held;
  }
}

void TNamedMutex::Release() {
  if (owned_) ::ReleaseMutex(handle_.Get());
  owned_ = false;
  handle_.Close();
}
