// SHA-256 by the system's own provider (CNG in bcrypt.dll), for checking a package against its digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kSha256Length = 32;

// The digest of `size` bytes into `digest`; false when the system offers no SHA-256 (no bcrypt.dll
// before Vista) or the provider fails. The provider is loaded at the first call and kept until the
// process ends. One thread only: the program is built without guards for function-local statics, and
// two first calls at once would each load the provider (docs/BUILD.md).
bool Sha256Cng(const void* data, size_t size, uint8_t (&digest)[kSha256Length]);

// The same as 64 lower-case hex digits; "" when there is no digest.
std::string Sha256CngHex(const void* data, size_t size);
