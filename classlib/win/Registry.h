// The class library's registry object: one root, at most one open key below it.
#pragma once

#include <windows.h>

#include <string>

#include "win/Handles.h"

class TRegistry {
 public:
  // Full access, writing included, as the class library asks for unless told otherwise.
  TRegistry();
  explicit TRegistry(REGSAM access);
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  ~TRegistry();

  // Closes an open key, since its path was relative to the old root. The root starts as
  // HKEY_CURRENT_USER.
  void SetRootKey(HKEY root);
  // Opens `key` below the root with the object's access rights, replacing an open key. Creates it
  // only when `canCreate`; any failure, refused rights included, returns false and reports nothing.
  bool OpenKey(const std::string& key, bool canCreate);
  // The value `name` of the open key as text; "" when absent or empty. Throws ERegistryException.
  std::string ReadString(const std::string& name);
  void CloseKey();

 private:
  REGSAM access_;
  HKEY root_ = HKEY_CURRENT_USER;
  TRegKey key_;
};
