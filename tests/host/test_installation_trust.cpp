// The elevated run's decision on an installation folder or the exchanger: who is trusted, which rights
// count, how inheritance and deny entries are read, and the texts that tell an administrator what to
// change. The descriptors are written out as Windows stores them; the Wine tier shows that the real
// ones are read into the same form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstallationTrust.h"
#include "ProgramTexts.h"
#include "SysUtils.h"

namespace {

constexpr char kSystem[] = "S-1-5-18";
constexpr char kAdministrators[] = "S-1-5-32-544";
constexpr char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr char kRunUser[] = "S-1-5-21-1004336348-1177238915-682003330-500";
constexpr char kEveryone[] = "S-1-1-0";
constexpr char kUsers[] = "S-1-5-32-545";
constexpr char kAuthenticatedUsers[] = "S-1-5-11";
constexpr char kCreatorOwner[] = "S-1-3-0";

// ACE flags and rights as Windows defines them.
constexpr uint8_t OI = 0x01, CI = 0x02, IO = 0x08, ID = 0x10;
constexpr uint32_t kFullAccess = 0x001F01FF;    // FA
constexpr uint32_t kModify = 0x001301BF;        // what "Modify" grants
constexpr uint32_t kReadExecute = 0x001200A9;   // what "Read & execute" grants
constexpr uint32_t kGenericAll = 0x10000000;    // GA
constexpr uint32_t kGenericWrite = 0x40000000;  // GW
constexpr uint32_t kGenericReadExecute = 0xA0000000;

TAccessEntry Allow(const std::string& sid, uint32_t mask, uint8_t flags = 0) {
  return {sid, false, flags, mask};
}
TAccessEntry Deny(const std::string& sid, uint32_t mask, uint8_t flags = 0) {
  return {sid, true, flags, mask};
}

TObjectSecurity Folder(const std::string& owner, std::vector<TAccessEntry> dacl) {
  TObjectSecurity object;
  object.Owner = owner;
  object.Dacl = std::move(dacl);
  object.Folder = true;
  return object;
}
TObjectSecurity File(const std::string& owner, std::vector<TAccessEntry> dacl) {
  TObjectSecurity object = Folder(owner, std::move(dacl));
  object.Folder = false;
  return object;
}

// C:\Program Files as Windows ships it (icacls): TrustedInstaller, SYSTEM and Administrators full
// (their full control on the folder itself is "Modify" plus the inherit-only GENERIC_ALL), Users and the
// app-package groups read and execute, CREATOR OWNER full on what it creates.
TObjectSecurity ProgramFiles() {
  const uint8_t all = OI | CI | IO;
  return Folder(kTrustedInstaller, {
                                       Allow(kTrustedInstaller, kFullAccess),
                                       Allow(kTrustedInstaller, kGenericAll, CI | IO),
                                       Allow(kSystem, kModify),
                                       Allow(kSystem, kGenericAll, all),
                                       Allow(kAdministrators, kModify),
                                       Allow(kAdministrators, kGenericAll, all),
                                       Allow(kUsers, kReadExecute),
                                       Allow(kUsers, kGenericReadExecute, all),
                                       Allow(kCreatorOwner, kGenericAll, all),
                                       Allow("S-1-15-2-1", kReadExecute),
                                       Allow("S-1-15-2-1", kGenericReadExecute, all),
                                       Allow("S-1-15-2-2", kReadExecute),
                                       Allow("S-1-15-2-2", kGenericReadExecute, all),
                                   });
}

// A folder made under C:\ by an administrator: the entries inherited from the drive's root, among them
// "Authenticated Users: Modify".
TObjectSecurity FolderUnderSystemDrive() {
  return Folder(kAdministrators, {
                                     Allow(kAdministrators, kFullAccess, OI | CI | ID),
                                     Allow(kSystem, kFullAccess, OI | CI | ID),
                                     Allow(kUsers, kReadExecute, OI | CI | ID),
                                     Allow(kAuthenticatedUsers, kModify, ID),
                                     Allow(kAuthenticatedUsers, 0xE0010000, OI | CI | IO | ID),
                                 });
}

TEST(InstallationTrust, ProgramFilesAsWindowsShipsItIsTrusted) {
  const TTrustDecision decision = DecideTrust(ProgramFiles(), kRunUser);
  EXPECT_EQ(decision.Verdict, TTrustVerdict::Trusted) << decision.Principal;
  // An installation folder below it inherits the same entries, owned by Administrators.
  TObjectSecurity below = ProgramFiles();
  below.Owner = kAdministrators;
  for (TAccessEntry& e : below.Dacl) e.Flags |= ID;
  EXPECT_EQ(DecideTrust(below, kRunUser).Verdict, TTrustVerdict::Trusted);
}

TEST(InstallationTrust, FolderUnderTheSystemDriveIsRefusedForAuthenticatedUsers) {
  const TTrustDecision decision = DecideTrust(FolderUnderSystemDrive(), kRunUser);
  EXPECT_EQ(decision.Verdict, TTrustVerdict::UntrustedRight);
  EXPECT_EQ(decision.Principal, kAuthenticatedUsers);
  EXPECT_EQ(decision.Rights, 0x00010006u);  // add file, add subfolder, delete
}

// Every right that could change the object, given to each principal, on a file and on a folder: the
// trusted ones may hold it, nobody else may, whatever kind of principal it is.
TEST(InstallationTrust, EachRightForEachPrincipal) {
  const struct {
    const char* name;
    uint32_t mask;
    uint32_t counted;  // what the decision reports
  } rights[] = {
      {"FILE_WRITE_DATA / FILE_ADD_FILE", 0x2, 0x2},
      {"FILE_APPEND_DATA / FILE_ADD_SUBDIRECTORY", 0x4, 0x4},
      {"FILE_DELETE_CHILD", 0x40, 0x40},
      {"DELETE", 0x10000, 0x10000},
      {"WRITE_DAC", 0x40000, 0x40000},
      {"WRITE_OWNER", 0x80000, 0x80000},
      {"GENERIC_WRITE", kGenericWrite, 0x6},
      {"GENERIC_ALL", kGenericAll, 0xD0046},
      {"Modify", kModify, 0x10006},
  };
  const struct {
    const char* sid;
    bool trusted;
  } principals[] = {
      {kSystem, true},
      {kAdministrators, true},
      {kTrustedInstaller, true},
      {kRunUser, true},
      {kEveryone, false},
      {kUsers, false},
      {kAuthenticatedUsers, false},
      {"S-1-5-32-547", false},                                                    // Power Users
      {"S-1-5-21-1004336348-1177238915-682003330-513", false},                    // a domain group
      {"S-1-5-21-1004336348-1177238915-682003330-1001", false},                   // another user
      {"S-1-5-80-3139157870-2983391045-3678747466-658725712-1809340420", false},  // a service
      {"S-1-5-20", false},                                                        // NETWORK SERVICE
      {kCreatorOwner, false},  // not inherit-only: it stands for nobody on the object itself
      {"", false},             // an entry of a kind that names no plain SID
  };
  for (const auto& right : rights) {
    for (const auto& principal : principals) {
      for (const bool folder : {false, true}) {
        SCOPED_TRACE(std::string(right.name) + " for '" + principal.sid +
                     (folder ? "' on a folder" : "' on a file"));
        TObjectSecurity object =
            File(kAdministrators, {Allow(kSystem, kFullAccess), Allow(principal.sid, right.mask)});
        object.Folder = folder;
        const TTrustDecision decision = DecideTrust(object, kRunUser);
        if (principal.trusted) {
          EXPECT_EQ(decision.Verdict, TTrustVerdict::Trusted);
        } else {
          EXPECT_EQ(decision.Verdict, TTrustVerdict::UntrustedRight);
          EXPECT_EQ(decision.Principal, principal.sid);
          EXPECT_EQ(decision.Rights, right.counted);
        }
      }
    }
  }
}

// Rights that read, run, or change only attributes and the stored properties leave the object as it is.
TEST(InstallationTrust, RightsThatChangeNothingAreAllowedToEveryone) {
  for (const uint32_t mask :
       {kReadExecute, 0x00000100u /* FILE_WRITE_ATTRIBUTES */, 0x00000010u /* FILE_WRITE_EA */,
        0x00020000u /* READ_CONTROL */, 0x00100000u /* SYNCHRONIZE */, kGenericReadExecute}) {
    SCOPED_TRACE(mask);
    EXPECT_EQ(DecideTrust(Folder(kAdministrators, {Allow(kEveryone, mask, OI | CI)}), kRunUser).Verdict,
              TTrustVerdict::Trusted);
  }
}

// The entries that new files get count for a folder, since the package file is one of them; CREATOR
// OWNER is trusted only there, where it stands for the run that creates the file.
TEST(InstallationTrust, InheritOnlyEntries) {
  const struct {
    const char* name;
    TObjectSecurity object;
    TTrustVerdict verdict;
  } cases[] = {
      {"Users: full control of new files and folders",
       Folder(kAdministrators, {Allow(kUsers, kGenericAll, OI | CI | IO)}), TTrustVerdict::InheritedRight},
      {"Users: write to new files only", Folder(kAdministrators, {Allow(kUsers, kGenericWrite, OI | IO)}),
       TTrustVerdict::InheritedRight},
      {"Users: full control of new subfolders only",
       Folder(kAdministrators, {Allow(kUsers, kGenericAll, CI | IO)}), TTrustVerdict::Trusted},
      {"CREATOR OWNER: full control of what it creates",
       Folder(kAdministrators, {Allow(kCreatorOwner, kGenericAll, OI | CI | IO)}), TTrustVerdict::Trusted},
      {"CREATOR OWNER on the folder itself too",
       Folder(kAdministrators, {Allow(kCreatorOwner, kFullAccess, OI | CI)}), TTrustVerdict::UntrustedRight},
      {"inherit-only on a file, which has nothing to pass on",
       File(kAdministrators, {Allow(kUsers, kGenericAll, OI | CI | IO)}), TTrustVerdict::Trusted},
      {"Users: modify the folder and what it holds",
       Folder(kAdministrators, {Allow(kUsers, kModify, OI | CI)}), TTrustVerdict::UntrustedRight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecideTrust(c.object, kRunUser).Verdict, c.verdict);
  }
  const TTrustDecision decision =
      DecideTrust(Folder(kAdministrators, {Allow(kUsers, kGenericWrite, OI | IO)}), kRunUser);
  EXPECT_EQ(decision.Principal, kUsers);
  EXPECT_EQ(decision.Rights, 0x6u);
}

// As the system's check reads a DACL: a deny entry takes rights away from the allow entries behind it,
// for its own SID or for everyone, and not from those before it.
TEST(InstallationTrust, DenyEntriesBeforeAllowEntries) {
  const struct {
    const char* name;
    std::vector<TAccessEntry> dacl;
    TTrustVerdict verdict;
    uint32_t rights;
  } cases[] = {
      {"deny Users every changing right, then allow modify",
       {Deny(kUsers, 0x000D0046), Allow(kUsers, kModify)},
       TTrustVerdict::Trusted,
       0},
      {"deny Everyone generic write and delete, then allow Users modify",
       {Deny(kEveryone, kGenericWrite | 0x10000), Allow(kUsers, kModify)},
       TTrustVerdict::Trusted,
       0},
      {"deny Users only the delete",
       {Deny(kUsers, 0x10000), Allow(kUsers, kModify)},
       TTrustVerdict::UntrustedRight,
       0x6},
      {"the deny behind the allow",
       {Allow(kUsers, kModify), Deny(kUsers, 0x000D0046)},
       TTrustVerdict::UntrustedRight,
       0x10006},
      {"a deny for another group",
       {Deny("S-1-5-32-546", 0x000D0046), Allow(kUsers, kModify)},
       TTrustVerdict::UntrustedRight,
       0x10006},
      {"a deny for the object alone does not reach new files",
       {Deny(kUsers, 0x000D0046), Allow(kUsers, kModify, OI | CI)},
       TTrustVerdict::InheritedRight,
       0x10006},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TTrustDecision decision = DecideTrust(Folder(kAdministrators, c.dacl), kRunUser);
    EXPECT_EQ(decision.Verdict, c.verdict);
    EXPECT_EQ(decision.Rights, c.rights);
  }
}

TEST(InstallationTrust, NullAndEmptyDacl) {
  TObjectSecurity null = File(kAdministrators, {});
  null.NullDacl = true;
  EXPECT_EQ(DecideTrust(null, kRunUser).Verdict, TTrustVerdict::NullDacl);
  // No entry at all: nobody but the owner may do anything.
  EXPECT_EQ(DecideTrust(File(kAdministrators, {}), kRunUser).Verdict, TTrustVerdict::Trusted);
  EXPECT_EQ(DecideTrust(Folder(kSystem, {}), kRunUser).Verdict, TTrustVerdict::Trusted);
}

// The owner may always rewrite the DACL: it must be trusted like an entry.
TEST(InstallationTrust, Owner) {
  const struct {
    const char* owner;
    const char* tokenUser;
    TTrustVerdict verdict;
  } cases[] = {
      {kTrustedInstaller, kRunUser, TTrustVerdict::Trusted},
      {kSystem, kRunUser, TTrustVerdict::Trusted},
      {kAdministrators, kRunUser, TTrustVerdict::Trusted},
      {kRunUser, kRunUser, TTrustVerdict::Trusted},
      {"S-1-5-21-1004336348-1177238915-682003330-1001", kRunUser, TTrustVerdict::UntrustedOwner},
      {kUsers, kRunUser, TTrustVerdict::UntrustedOwner},
      {kRunUser, "", TTrustVerdict::UntrustedOwner},  // a run whose own user could not be read
      {"", "", TTrustVerdict::UntrustedOwner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.owner) + " with the run's user " + c.tokenUser);
    const TTrustDecision decision = DecideTrust(File(c.owner, {Allow(kSystem, kFullAccess)}), c.tokenUser);
    EXPECT_EQ(decision.Verdict, c.verdict);
    EXPECT_EQ(decision.Principal, c.verdict == TTrustVerdict::UntrustedOwner ? c.owner : "");
  }
}

// A reparse point is refused first: where it leads is not the folder that was checked.
TEST(InstallationTrust, ReparsePointFolder) {
  TObjectSecurity object = ProgramFiles();
  object.ReparsePoint = true;
  EXPECT_EQ(DecideTrust(object, kRunUser).Verdict, TTrustVerdict::ReparsePoint);
}

// Each text names the folder or file, the principal by its SID and the rights by their mask, as the
// system's own tools show them; the rights that new files get have their own text.
TEST(InstallationTrust, RefusalTexts) {
  const std::string dir = "C:\\Apps\\Quandelbrook 3";
  EXPECT_EQ(TrustRefusalText(dir, DecideTrust(FolderUnderSystemDrive(), kRunUser)),
            "\"C:\\Apps\\Quandelbrook 3\" darf von S-1-5-11 ge\xE4ndert werden (Rechte 0x00010006): ein "
            "Administrator muss diese Rechte entziehen");
  EXPECT_EQ(TrustRefusalText("x.exe",
                             DecideTrust(File(kAdministrators, {Allow(kEveryone, kGenericAll)}), kRunUser)),
            FormatText(texts::kTrustRight, {"x.exe", kEveryone, "0x000D0046", ""}));
  EXPECT_EQ(
      TrustRefusalText(
          dir, DecideTrust(Folder(kAdministrators, {Allow(kUsers, kGenericWrite, OI | IO)}), kRunUser)),
      "\"C:\\Apps\\Quandelbrook 3\" darf von S-1-5-32-545 ge\xE4ndert werden (Rechte 0x00000006, an neuen "
      "Dateien): ein Administrator muss diese Rechte entziehen");
  EXPECT_EQ(TrustRefusalText("x.exe", DecideTrust(File(kUsers, {}), kRunUser)),
            "\"x.exe\" geh\xF6rt S-1-5-32-545: ein Administrator muss den Besitz an die Administratoren \xFC"
            "bertragen");
  TObjectSecurity null = File(kAdministrators, {});
  null.NullDacl = true;
  EXPECT_EQ(TrustRefusalText("x.exe", DecideTrust(null, kRunUser)),
            FormatText(texts::kTrustNullDacl, {"x.exe"}));
  TObjectSecurity link = ProgramFiles();
  link.ReparsePoint = true;
  EXPECT_EQ(
      TrustRefusalText(dir, DecideTrust(link, kRunUser)),
      "\"C:\\Apps\\Quandelbrook 3\" ist ein Verweis: ein Administrator muss es durch ein echtes Verzeichnis "
      "ersetzen");
  EXPECT_EQ(TrustRefusalText(dir, {TTrustVerdict::Unreadable, "Zugriff verweigert", 0}),
            "Die Zugriffsrechte von \"C:\\Apps\\Quandelbrook 3\" k\xF6nnen nicht gepr\xFC"
            "ft werden: Zugriff verweigert");
  EXPECT_EQ(TrustRefusalText(dir, DecideTrust(ProgramFiles(), kRunUser)), "");
}

}  // namespace
