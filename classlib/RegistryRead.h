// The class library's string read of a registry value, over the two queries that the registry answers.
// Portable: no Windows headers, so the rules can be checked natively.
#pragma once

#include <cstdint>
#include <string>

// The registry's value types that a string read accepts (winnt.h's values).
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;

// The two queries, as RegQueryValueExA answers them. Each returns false when the query fails.
class TRegValueQueries {
 public:
  virtual ~TRegValueQueries() = default;
  // Type and size in bytes, without reading the data.
  virtual bool QueryTypeAndSize(const std::string& name, uint32_t& type, uint32_t& size) = 0;
  // The data into `buffer` of `size` bytes, and the type that the value has now.
  virtual bool QueryData(const std::string& name, char* buffer, uint32_t size, uint32_t& type) = 0;
};

// The value `name` as text: "" when it is absent or empty, whatever its type; otherwise the data up to
// the first NUL. Throws ERegistryException when the data cannot be read or is not REG_SZ/REG_EXPAND_SZ.
std::string ReadRegString(TRegValueQueries& queries, const std::string& name);
