#include "win/Sha256Cng.h"

#include <windows.h>
// Only for the provider's types and names: the functions come from GetProcAddress.
#include <bcrypt.h>

#include <vector>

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

// The hash object's memory must outlive the handle, hence both in one owner.
class THash {
 public:
  THash(const TBcrypt& api, BCRYPT_ALG_HANDLE algorithm) : api_(api) {
    DWORD objectLength = 0, got = 0;
    if (api_.getProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                         sizeof objectLength, &got, 0) != 0)
      return;
    object_.resize(objectLength);
    if (api_.createHash(algorithm, &h_, object_.data(), objectLength, nullptr, 0, 0) != 0) h_ = nullptr;
  }
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;
  ~THash() {
    if (h_ != nullptr) api_.destroyHash(h_);
  }
  BCRYPT_HASH_HANDLE Get() const { return h_; }

 private:
  const TBcrypt& api_;
  std::vector<UCHAR> object_;
  BCRYPT_HASH_HANDLE h_ = nullptr;
};

// bcrypt.dll and the provider, once per process and kept to its end: loading the DLL is most of the
// check's cost (several milliseconds under Wine), and a second run of the update would pay it again.
struct TProvider {
  TBcrypt api;
  TAlgorithm algorithm{api};
};

const TProvider& Provider() {
  static const TProvider provider;
  return provider;
}

}  // namespace

bool Sha256Cng(const void* data, size_t size, uint8_t (&digest)[kSha256Length]) {
  const TProvider& provider = Provider();
  if (!provider.api.Ok() || provider.algorithm.Get() == nullptr) return false;
  const TBcrypt& api = provider.api;
  const THash hash(api, provider.algorithm.Get());
  if (hash.Get() == nullptr) return false;
  // The provider takes a ULONG per call: larger inputs go in slices.
  const UCHAR* p = static_cast<const UCHAR*>(data);
  size_t left = size;
  do {
    const ULONG n = left > 0x40000000 ? 0x40000000 : static_cast<ULONG>(left);
    if (api.hashData(hash.Get(), const_cast<PUCHAR>(p), n, 0) != 0) return false;
    p += n;
    left -= n;
  } while (left > 0);
  return api.finishHash(hash.Get(), digest, kSha256Length, 0) == 0;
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
