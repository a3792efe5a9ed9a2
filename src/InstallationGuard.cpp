#include "InstallationGuard.h"

#include <aclapi.h>
#include <sddl.h>

#include "ProgramTexts.h"
#include "SysUtils.h"
#include "win/SysText.h"

namespace {

std::string SidText(PSID sid) {
  char* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidA(sid, &text)) return std::string();
  std::string result = text;
  ::LocalFree(text);
  return result;
}

// Whether the run holds rights worth guarding, and whose they are. A token that cannot be read counts as
// elevated: the check then refuses rather than trusts.
bool ElevatedUser(std::string& user) {
  THandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return true;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (::GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
      !elevation.TokenIsElevated)
    return false;
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } owner;
  if (::GetTokenInformation(token.Get(), TokenUser, &owner, sizeof owner, &size)) user = SidText(owner.user.User.Sid);
  return true;
}

// "BUILTIN\Benutzer (S-1-5-32-545)", as the system names it in its own language; the SID alone where it
// has no name.
std::string PrincipalText(const std::string& sidText) {
  PSID sid = nullptr;
  if (sidText.empty() || !::ConvertStringSidToSidA(sidText.c_str(), &sid)) return sidText;
  char name[256], domain[256];
  DWORD nameSize = sizeof name, domainSize = sizeof domain;
  SID_NAME_USE use;
  const bool named = ::LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use) && name[0];
  ::LocalFree(sid);
  if (!named) return sidText;
  std::string text;
  if (domain[0]) {
    text = domain;
    text += '\\';
  }
  text += name;
  text += " (";
  text += sidText;
  text += ')';
  return text;
}

// Opens `path` as the later steps will use it, keeps it in `held` and decides on it: the refusal's
// text, or "" when it may be trusted or is not there. Returns the system's error that kept it from
// being read, else ERROR_SUCCESS.
DWORD CheckObject(THandle& held, const std::string& path, bool folder, const std::string& user,
                  std::string& refusal) {
  // Sharing is enforced only against an opener with data access, hence the read of the data. The
  // folder is taken as itself, not as where a reparse point leads.
  held.Attach(::CreateFileA(path.c_str(), folder ? FILE_LIST_DIRECTORY | READ_CONTROL : GENERIC_READ,
                            folder ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            folder ? FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr));
  if (!held.IsValid()) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : code;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = ::GetSecurityInfo(held.Get(), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       nullptr, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return code;
  TObjectSecurity object;
  ReadDescriptor(descriptor, object);
  ::LocalFree(descriptor);
  object.Folder = folder;
  if (folder) {
    // By name: the held handle keeps the name from being renamed or replaced. Without a trailing
    // backslash, which would make Wine look through a directory symlink.
    const std::string name(path, 0, path.size() > 3 && EndsWithPathDelimiter(path) ? path.size() - 1 : path.size());
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    object.ReparsePoint = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  const TTrustDecision decision = DecideTrust(object, user);
  refusal = TrustRefusalText(path, folder, decision, PrincipalText(decision.Principal));
  return ERROR_SUCCESS;
}

}  // namespace

bool ReadDescriptor(PSECURITY_DESCRIPTOR descriptor, TObjectSecurity& object) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
    return false;
  object.Owner = SidText(owner);
  object.NullDacl = !present || dacl == nullptr;
  // An entry left as it is made allows nothing to no one.
  object.Dacl = std::vector<TAccessEntry>(object.NullDacl ? 0 : dacl->AceCount);
  for (size_t i = 0; i < object.Dacl.size(); ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, static_cast<DWORD>(i), &ace)) continue;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    // Every kind has the mask behind the header; the plain and the callback kinds have the SID next.
    const ACCESS_ALLOWED_ACE* plain = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    TAccessEntry& entry = object.Dacl[i];
    switch (header->AceType) {
      case ACCESS_DENIED_ACE_TYPE:
        entry.Deny = true;
        [[fallthrough]];
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        // A callback entry's condition is not evaluated: it counts as if it always held.
        entry.Sid = SidText(const_cast<DWORD*>(&plain->SidStart));
        break;
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
        // A deny whose condition is unknown is left out: that can only make the decision stricter.
        continue;
      default:
        // Object and other kinds allow something to someone: read as an allow for no one trusted.
        break;
    }
    entry.Flags = header->AceFlags;
    entry.Mask = plain->Mask;
  }
  return owner != nullptr;
}

std::string TInstallationGuard::Check(const std::string& dir, const std::string& exchanger) {
  std::string user, refusal;
  if (!ElevatedUser(user)) return refusal;
  const std::string* checked = &dir;
  DWORD code = CheckObject(folder_, dir, true, user, refusal);
  if (code == ERROR_SUCCESS && refusal.empty()) {
    checked = &exchanger;
    code = CheckObject(exchanger_, exchanger, false, user, refusal);
  }
  if (code != ERROR_SUCCESS) refusal = FormatText(texts::kTrustUnreadable, {*checked, SysErrorMessage(code)});
  return refusal;
}

void TInstallationGuard::Release() {
  folder_.Close();
  exchanger_.Close();
}
