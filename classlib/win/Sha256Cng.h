// SHA-256 by the system's own provider (CNG in bcrypt.dll), for checking a package against its digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kSha256Length = 32;

// The digest of `size` bytes into `digest`; false when the system offers no SHA-256 (no bcrypt.dll
// before Vista) or the provider fails. The provider is loaded at the first call and kept until the
// process ends. The program is built without guards for function-local statics, and two first calls at
// once would each load the provider (docs/BUILD.md): see Sha256CngAvailable. Digests on different
// objects may then be taken on different threads.
// Loads the provider if no call has yet; false when it cannot be had. Threads that take digests may
// start only after a call of this (or of anything else here) on the thread that starts them.
bool Sha256CngAvailable();

bool Sha256Cng(const void* data, size_t size, uint8_t (&digest)[kSha256Length]);

// A digest taken over parts given one after the other, by the same provider. Nothing is loaded
// before the first Restart.
class TSha256Cng {
 public:
  TSha256Cng() = default;
  TSha256Cng(const TSha256Cng&) = delete;
  TSha256Cng& operator=(const TSha256Cng&) = delete;
  ~TSha256Cng() { Restart(false); }

  // Drops the parts given so far and, with `start`, begins a new digest (the provider loaded at the
  // first such call).
  void Restart(bool start = true);
  // False once the provider has failed, or when there is none, or before Restart; the parts after
  // that are lost.
  bool Update(const void* data, size_t size);
  // The digest of all the parts; the object takes no parts after it until Restart.
  bool Finish(uint8_t (&digest)[kSha256Length]);

 private:
  // The provider's hash object, which must outlive the handle (a few hundred bytes for SHA-256).
  unsigned char object_[1024];
  void* hash_ = nullptr;
};

// The same as 64 lower-case hex digits; "" when there is no digest.
std::string Sha256CngHex(const void* data, size_t size);
