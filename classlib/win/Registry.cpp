#include "win/Registry.h"

#include "RegistryRead.h"

namespace {

class TKeyQueries : public TRegValueQueries {
 public:
  explicit TKeyQueries(HKEY key) : key_(key) {}

  bool QueryTypeAndSize(const std::string& name, uint32_t& type, uint32_t& size) override {
    DWORD t = 0;
    DWORD s = 0;
    if (::RegQueryValueExA(key_, name.c_str(), nullptr, &t, nullptr, &s) != ERROR_SUCCESS) return false;
    type = t;
    size = s;
    return true;
  }

  // A value that grew since the size query fails here with ERROR_MORE_DATA.
  bool QueryData(const std::string& name, char* buffer, uint32_t size, uint32_t& type) override {
    DWORD t = 0;
    DWORD s = size;
    if (::RegQueryValueExA(key_, name.c_str(), nullptr, &t, reinterpret_cast<BYTE*>(buffer), &s) !=
        ERROR_SUCCESS)
      return false;
    type = t;
    return true;
  }

 private:
  HKEY key_;
};

}  // namespace

TRegistry::TRegistry() : TRegistry(KEY_ALL_ACCESS) {}

TRegistry::TRegistry(REGSAM access) : access_(access) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  root_ = root;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  // Into a local first: the out parameter is not promised to stay untouched on failure.
  HKEY opened = nullptr;
  const LONG rc = canCreate ? ::RegCreateKeyExA(root_, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                access_, nullptr, &opened, nullptr)
                            : ::RegOpenKeyExA(root_, key.c_str(), 0, access_, &opened);
  if (rc != ERROR_SUCCESS) return false;
  *key_.Receive() = opened;
  return true;
}

std::string TRegistry::ReadString(const std::string& name) {
  // Without an open key both queries fail on the null handle, so the text is empty.
  TKeyQueries queries(key_.Get());
  return ReadRegString(queries, name);
}

void TRegistry::CloseKey() {
  key_.Close();
}
