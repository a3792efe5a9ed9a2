#include "InstallationGuard.h"

#include <aclapi.h>
#include <sddl.h>

#include "ProgramTexts.h"
#include "SysUtils.h"
#include "win/SysText.h"

namespace {

void ReadSid(PSID sid, std::string& out) {
  char* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidA(sid, &text)) return;
  out = text;
  ::LocalFree(text);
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
  if (::GetTokenInformation(token.Get(), TokenUser, &owner, sizeof owner, &size))
    ReadSid(owner.user.User.Sid, user);
  return true;
}

// Opens `path` as the later steps will use it, keeps it in `held` and decides on it. Trusted too when
// there is nothing at `path`: the steps after this one report that.
TTrustDecision CheckObject(THandle& held, const std::string& path, bool folder, const std::string& user) {
  // Sharing is enforced only against an opener with data access, hence the read of the data. The
  // folder is taken as itself, not as where a reparse point leads.
  held.Attach(::CreateFileA(path.c_str(), folder ? FILE_LIST_DIRECTORY | READ_CONTROL : GENERIC_READ,
                            folder ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING,
                            folder ? FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr));
  DWORD code = ::GetLastError();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  if (held.IsValid())
    code =
        ::GetSecurityInfo(held.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          &owner, nullptr, &dacl, nullptr, &descriptor);
  else if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
    return TTrustDecision();
  if (code != ERROR_SUCCESS) return {TTrustVerdict::Unreadable, SysErrorMessage(code), 0};
  TObjectSecurity object;
  ReadSecurity(owner, dacl, object);
  ::LocalFree(descriptor);
  object.Folder = folder;
  if (folder) {
    // By name, which gives the attributes of a reparse point itself (Wine shows them only this way),
    // and without a trailing backslash, which would lead through a directory symlink. The held handle
    // keeps the name from being renamed or replaced meanwhile.
    char name[MAX_PATH] = "";
    const size_t n = path.size() < MAX_PATH ? path.size() : MAX_PATH - 1;
    path.copy(name, n);
    if (n > 3 && name[n - 1] == '\\') name[n - 1] = '\0';
    const DWORD attributes = ::GetFileAttributesA(name);
    object.ReparsePoint =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  return DecideTrust(object, user);
}

}  // namespace

void ReadSecurity(PSID owner, const ACL* dacl, TObjectSecurity& object) {
  ReadSid(owner, object.Owner);
  object.NullDacl = dacl == nullptr;
  // An entry left as it is made allows nothing to no one.
  object.Dacl = std::vector<TAccessEntry>(object.NullDacl ? 0 : dacl->AceCount);
  // The entries follow the list's header, each as long as its own header says.
  const BYTE* ace = reinterpret_cast<const BYTE*>(dacl + 1);
  for (TAccessEntry& entry : object.Dacl) {
    const ACE_HEADER* header = reinterpret_cast<const ACE_HEADER*>(ace);
    // Every kind has the mask behind the header; the plain and the callback kinds have the SID next.
    const ACCESS_ALLOWED_ACE* plain = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace);
    ace += header->AceSize;
    const BYTE type = header->AceType;
    // A deny whose condition is unknown is left out (an entry left as it is made): that can only make
    // the decision stricter.
    if (type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
        type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE)
      continue;
    entry.Deny = type == ACCESS_DENIED_ACE_TYPE;
    // A callback entry's condition is not evaluated: it counts as if it always held. Object and other
    // kinds allow something to someone: read as an allow for no one trusted, without a SID.
    if (type == ACCESS_ALLOWED_ACE_TYPE || entry.Deny || type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
      ReadSid(const_cast<DWORD*>(&plain->SidStart), entry.Sid);
    entry.Flags = header->AceFlags;
    entry.Mask = plain->Mask;
  }
}

std::string TInstallationGuard::Check(const std::string& dir, const std::string& exchanger) {
  std::string user;
  if (!ElevatedUser(user)) return std::string();
  // The folder first: the exchanger is only as safe as the folder that holds it.
  const std::string* paths[] = {&dir, &exchanger};
  THandle* held[] = {&folder_, &exchanger_};
  for (int i = 0; i < 2; ++i) {
    const TTrustDecision decision = CheckObject(*held[i], *paths[i], i == 0, user);
    if (decision.Verdict != TTrustVerdict::Trusted) return TrustRefusalText(*paths[i], decision);
  }
  return std::string();
}

void TInstallationGuard::Release() {
  folder_.Close();
  exchanger_.Close();
}
