#include "RegistryRead.h"

#include "LibTexts.h"
#include "SysUtils.h"

std::string ReadRegString(TRegValueQueries& queries, const std::string& name) {
  uint32_t type = 0;
  uint32_t size = 0;
  if (!queries.QueryTypeAndSize(name, type, size) || size == 0) return std::string();

  // Zero-filled, so that data which shrank between the queries, or an ANSI conversion that needs
  // fewer bytes than the first answer promised, still ends at a NUL inside the buffer.
  std::string buffer(size, '\0');
  if (!queries.QueryData(name, &buffer[0], size, type))
    throw ERegistryException(FormatText(libtexts::kRegGetDataFailed, {name}));
  // The type of the second answer counts: the value may have been replaced in between.
  if (type != kRegSz && type != kRegExpandSz)
    throw ERegistryException(FormatText(libtexts::kRegInvalidType, {name}));

  const size_t nul = buffer.find('\0');
  if (nul != std::string::npos) buffer.resize(nul);
  return buffer;
}
