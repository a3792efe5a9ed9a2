// What an unattended run decides from the state of the installation, apart from the system that shows
// it: the installed version against the update's, a restart that a pending rename asks for, and whether
// anyone can see a window. Portable: no Windows headers.
#pragma once

#include <cstdint>
#include <string>

// A file version as its resource holds it: four 16-bit numbers, the most significant first.
struct TFileVersion {
  uint16_t Part[4] = {};
};

// "3.0.0.4": four dot-separated decimal numbers below 65536, nothing else; false otherwise.
bool ParseFileVersion(const std::string& text, TFileVersion& version);
std::string FormatFileVersion(const TFileVersion& version);
// From VS_FIXEDFILEINFO's two halves (dwFileVersionMS, dwFileVersionLS).
TFileVersion FileVersionFromHalves(uint32_t mostSignificant, uint32_t leastSignificant);
// Negative, zero or positive as `a` is older than, the same as or newer than `b`.
int CompareFileVersions(const TFileVersion& a, const TFileVersion& b);

enum class TVersionVerdict {
  Current,       // at the new version or newer: nothing to do
  Applies,       // at the version that the update replaces
  DoesNotApply,  // any other version, or none that could be read
};

TVersionVerdict JudgeInstalledVersion(bool readable, const TFileVersion& installed, const TFileVersion& from,
                                      const TFileVersion& to);

// Whether the system's PendingFileRenameOperations (REG_MULTI_SZ: source and target in turns, each
// "\??\C:\..." and a target perhaps marked "!", an empty target for a deletion) names a file in
// `folder` or below it, as source or as target. Compared without regard to ASCII case.
bool RenameWaitsInFolder(const std::string& operations, const std::string& folder);

// Whether a window on this process's window station can be seen by anyone: the station is visible
// (WSF_VISIBLE in its UOI_FLAGS) and the process is not in session 0, where services run. What could
// not be read does not count against it: a user's desktop stays as it was.
bool WindowCanBeSeen(bool flagsRead, uint32_t stationFlags, bool sessionRead, uint32_t sessionId);
