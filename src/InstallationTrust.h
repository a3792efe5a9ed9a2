// What the elevated run trusts: whether anyone but the system's own principals and the run's own user
// could change the folder that the run writes into or the program that it starts. Portable: no Windows
// headers; InstallationGuard reads the real descriptors into these types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of a DACL as the system stores it.
struct TAccessEntry {
  std::string Sid;    // "S-1-5-32-544"; empty for an entry of a kind that names no plain SID
  bool Deny = false;  // an access-denied entry; every other entry is read as one that allows
  uint8_t Flags = 0;  // the entry's inheritance flags (OBJECT_INHERIT_ACE 0x01 ... INHERIT_ONLY_ACE 0x08)
  uint32_t Mask = 0;  // as stored, generic rights included
};

// The owner and the DACL (in its order) of a file or folder, and what kind of object it is.
struct TObjectSecurity {
  std::string Owner;
  bool NullDacl = false;  // no DACL at all: everyone has every right
  std::vector<TAccessEntry> Dacl;
  bool Folder = false;
  bool ReparsePoint = false;
};

enum class TTrustVerdict {
  Trusted,
  ReparsePoint,    // a folder that leads somewhere else
  UntrustedOwner,  // the owner may always change the DACL
  NullDacl,        // everyone may do everything
  UntrustedRight,  // an entry for the object itself
  InheritedRight,  // an entry of the folder that new files get, the package file among them
  Unreadable,      // never decided here: the reader could not read the owner and DACL
};

struct TTrustDecision {
  TTrustVerdict Verdict = TTrustVerdict::Trusted;
  std::string Principal;  // the owner, or the entry's SID; for Unreadable the system's text
  uint32_t Rights = 0;    // the rights that could change the object, generic ones mapped to a file's
};

// Trusted are SYSTEM, Administrators, TrustedInstaller and `tokenUser` (the run's own user); CREATOR
// OWNER too in the entries that new files get, since the run creates the package file itself. Anyone
// else must hold none of the rights that write, append, delete, or change the DACL or the owner, after
// the deny entries before it (for that SID or Everyone). The first reason found, in the order of the
// verdicts above.
TTrustDecision DecideTrust(const TObjectSecurity& object, const std::string& tokenUser);

// The refusal's text for the object at `path`: what is wrong and what an administrator must change,
// with the principal's SID and the rights as their mask. "" for Trusted.
std::string TrustRefusalText(const std::string& path, const TTrustDecision& decision);
