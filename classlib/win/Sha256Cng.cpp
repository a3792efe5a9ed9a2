#include "win/Sha256Cng.h"

#include <windows.h>
// Only for the provider's types and names: the functions come from GetProcAddress.
#include <bcrypt.h>

namespace {

// Loaded by its full path at run time, never imported: an import would be resolved before the entry
// restricts the DLL search, so a bcrypt.dll planted beside the program would be taken instead.
class TBcrypt {
 public:
  TBcrypt() {
    char dir[MAX_PATH];
    const UINT n = ::GetSystemDirectoryA(dir, sizeof dir);
    if (n == 0 || n >= sizeof dir) return;
    module_ = ::LoadLibraryA((std::string(dir, n) + "\\bcrypt.dll").c_str());
    if (module_ == nullptr) return;
    ok_ = Bind(openAlgorithm, "BCryptOpenAlgorithmProvider") &&
          Bind(closeAlgorithm, "BCryptCloseAlgorithmProvider") && Bind(getProperty, "BCryptGetProperty") &&
          Bind(createHash, "BCryptCreateHash") && Bind(hashData, "BCryptHashData") &&
          Bind(finishHash, "BCryptFinishHash") && Bind(destroyHash, "BCryptDestroyHash");
  }
  TBcrypt(const TBcrypt&) = delete;
  TBcrypt& operator=(const TBcrypt&) = delete;
  ~TBcrypt() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  bool Ok() const { return ok_; }

  decltype(&::BCryptOpenAlgorithmProvider) openAlgorithm = nullptr;
  decltype(&::BCryptCloseAlgorithmProvider) closeAlgorithm = nullptr;
  decltype(&::BCryptGetProperty) getProperty = nullptr;
  decltype(&::BCryptCreateHash) createHash = nullptr;
  decltype(&::BCryptHashData) hashData = nullptr;
  decltype(&::BCryptFinishHash) finishHash = nullptr;
  decltype(&::BCryptDestroyHash) destroyHash = nullptr;

 private:
  template <typename F>
  bool Bind(F& fn, const char* name) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    return fn != nullptr;
  }

  HMODULE module_ = nullptr;
  bool ok_ = false;
};

class TAlgorithm {
 public:
  explicit TAlgorithm(const TBcrypt& api) : api_(api) {
    if (!api_.Ok() || api_.openAlgorithm(&h_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) h_ = nullptr;
  }
  TAlgorithm(const TAlgorithm&) = delete;
  TAlgorithm& operator=(const TAlgorithm&) = delete;
  ~TAlgorithm() {
    if (h_ != nullptr) api_.closeAlgorithm(h_, 0);
  }
  BCRYPT_ALG_HANDLE Get() const { return h_; }

 private:
  const TBcrypt& api_;
  BCRYPT_ALG_HANDLE h_ = nullptr;
};

// bcrypt.dll and the provider, once per process and kept to its end: loading the DLL is most of the
// check's cost (several milliseconds under Wine), and a second run of the update would pay it again.
struct TProvider {
  TBcrypt api;
  TAlgorithm algorithm{api};
};

// Out of line: the first-use check would otherwise be copied into every caller.
__attribute__((noinline)) const TProvider& Provider() {
  static const TProvider provider;
  return provider;
}

}  // namespace

bool Sha256CngAvailable() {
  const TProvider& provider = Provider();
  return provider.api.Ok() && provider.algorithm.Get() != nullptr;
}

void TSha256Cng::Restart(bool start) {
  if (hash_ != nullptr) Provider().api.destroyHash(hash_);
  hash_ = nullptr;
  if (!start) return;
  const TProvider& provider = Provider();
  if (!provider.api.Ok() || provider.algorithm.Get() == nullptr) return;
  DWORD objectLength = 0, got = 0;
  if (provider.api.getProperty(provider.algorithm.Get(), BCRYPT_OBJECT_LENGTH,
                               reinterpret_cast<PUCHAR>(&objectLength), sizeof objectLength, &got, 0) != 0 ||
      objectLength > sizeof object_)
    return;
  BCRYPT_HASH_HANDLE h = nullptr;
  if (provider.api.createHash(provider.algorithm.Get(), &h, object_, objectLength, nullptr, 0, 0) == 0)
    hash_ = h;
}

bool TSha256Cng::Update(const void* data, size_t size) {
  // The provider takes a ULONG per call, which a size_t of this 32-bit program always fits.
  static_assert(sizeof(size_t) <= sizeof(ULONG), "larger inputs would have to go in slices");
  if (hash_ == nullptr) return false;
  if (Provider().api.hashData(hash_, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(size),
                              0) == 0)
    return true;
  Restart(false);
  return false;
}

bool TSha256Cng::Finish(uint8_t (&digest)[kSha256Length]) {
  const bool ok = hash_ != nullptr && Provider().api.finishHash(hash_, digest, kSha256Length, 0) == 0;
  Restart(false);
  return ok;
}

bool Sha256Cng(const void* data, size_t size, uint8_t (&digest)[kSha256Length]) {
  TSha256Cng hash;
  hash.Restart();
  return hash.Update(data, size) && hash.Finish(digest);
}

std::string Sha256CngHex(const void* data, size_t size) {
  uint8_t digest[kSha256Length];
  if (!Sha256Cng(data, size, digest)) return std::string();
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}
