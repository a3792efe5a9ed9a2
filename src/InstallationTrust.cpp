#include "InstallationTrust.h"

#include "ProgramTexts.h"
#include "SysUtils.h"

namespace {

constexpr uint8_t kObjectInherit = 0x01;
constexpr uint8_t kInheritOnly = 0x08;

constexpr uint32_t kWriteData = 0x00000002;   // FILE_WRITE_DATA, FILE_ADD_FILE on a folder
constexpr uint32_t kAppendData = 0x00000004;  // FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY on a folder
constexpr uint32_t kDeleteChild = 0x00000040;
constexpr uint32_t kDelete = 0x00010000;
constexpr uint32_t kWriteDac = 0x00040000;
constexpr uint32_t kWriteOwner = 0x00080000;
constexpr uint32_t kChangingRights =
    kWriteData | kAppendData | kDeleteChild | kDelete | kWriteDac | kWriteOwner;

constexpr char kEveryone[] = "S-1-1-0";
constexpr char kCreatorOwner[] = "S-1-3-0";
constexpr const char* kTrustedSids[] = {
    "S-1-5-18",                                                        // SYSTEM
    "S-1-5-32-544",                                                    // Administrators
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

// A mask with its generic rights as a file or folder gets them (FILE_GENERIC_WRITE, FILE_ALL_ACCESS);
// the read and execute ones change nothing and may stay generic.
uint32_t FileRights(uint32_t mask) {
  if (mask & 0x40000000) mask |= 0x00120116;
  if (mask & 0x10000000) mask |= 0x001F01FF;
  return mask;
}

bool IsTrusted(const std::string& sid, const std::string& tokenUser) {
  for (const char* trusted : kTrustedSids)
    if (sid == trusted) return true;
  return !tokenUser.empty() && sid == tokenUser;
}

// The first allow entry that gives someone untrusted a changing right, among the entries for the
// object itself or (`inherited`) those that a new file gets, in the DACL's order: a deny entry counts
// only for the allow entries behind it, as the system's check reads them.
bool FindUntrustedRight(const std::vector<TAccessEntry>& dacl, bool inherited, const std::string& tokenUser,
                        TTrustDecision& decision) {
  const auto applies = [inherited](const TAccessEntry& e) {
    return inherited ? (e.Flags & kObjectInherit) != 0 : (e.Flags & kInheritOnly) == 0;
  };
  for (size_t i = 0; i < dacl.size(); ++i) {
    const TAccessEntry& entry = dacl[i];
    if (entry.Deny || !applies(entry) || IsTrusted(entry.Sid, tokenUser) ||
        (inherited && entry.Sid == kCreatorOwner))
      continue;
    uint32_t rights = FileRights(entry.Mask) & kChangingRights;
    for (size_t j = 0; j < i; ++j)
      if (dacl[j].Deny && applies(dacl[j]) && (dacl[j].Sid == entry.Sid || dacl[j].Sid == kEveryone))
        rights &= ~FileRights(dacl[j].Mask);
    if (rights != 0) {
      decision.Verdict = inherited ? TTrustVerdict::InheritedRight : TTrustVerdict::UntrustedRight;
      decision.Principal = entry.Sid;
      decision.Rights = rights;
      return true;
    }
  }
  return false;
}

}  // namespace

TTrustDecision DecideTrust(const TObjectSecurity& object, const std::string& tokenUser) {
  TTrustDecision decision;
  if (object.ReparsePoint) {
    decision.Verdict = TTrustVerdict::ReparsePoint;
  } else if (!IsTrusted(object.Owner, tokenUser)) {
    decision.Verdict = TTrustVerdict::UntrustedOwner;
    decision.Principal = object.Owner;
  } else if (object.NullDacl) {
    decision.Verdict = TTrustVerdict::NullDacl;
  } else if (!FindUntrustedRight(object.Dacl, false, tokenUser, decision) && object.Folder) {
    FindUntrustedRight(object.Dacl, true, tokenUser, decision);
  }
  return decision;
}

std::string TrustRefusalText(const std::string& path, const TTrustDecision& decision) {
  // In the order of the verdicts.
  static const char* const kPatterns[] = {"",
                                          texts::kTrustReparsePoint,
                                          texts::kTrustOwner,
                                          texts::kTrustNullDacl,
                                          texts::kTrustRight,
                                          texts::kTrustRight,
                                          texts::kTrustUnreadable};
  // As the system's tools write a mask (icacls, the security descriptor's text form).
  char rights[11] = "0x";
  for (int i = 0; i < 8; ++i) rights[2 + i] = "0123456789ABCDEF"[(decision.Rights >> (28 - 4 * i)) & 0xF];
  return FormatText(kPatterns[static_cast<int>(decision.Verdict)],
                    {path, decision.Principal, rights,
                     decision.Verdict == TTrustVerdict::InheritedRight ? texts::kTrustInherited : ""});
}
