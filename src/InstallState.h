// The state of the installation and of the run's surroundings as the system shows it, for the checks of
// an unattended run (InstallRules.h decides from it).
#pragma once

#include <cstdint>
#include <string>

#include "InstallRules.h"

// The file version in the version resource of the file at `path`; false when it has none that can be
// read (no file, no resource, no version.dll).
bool ReadFileVersion(const std::string& path, TFileVersion& version);

// The programs that the other processes run, listed once: a run looks for its exchanger and for the
// application in one listing, which costs most of what these checks cost.
class TRunningPrograms {
 public:
  // Lists them now (nothing, if the system cannot list processes).
  void Take();
  // Whether one of them is the file at `path`: the same file (volume and file index) where the
  // process's image can be opened, else the same full long path without regard to case, so that short
  // names and mapped drives cannot hide it. Only images of the file's name, or of a short name, are
  // looked at: a hard link of another name is not found.
  bool Include(const std::string& path) const;

 private:
  // The images' paths, each ended by a NUL.
  std::string paths_;
};

// Whether Windows can start the file as a program: a 32- or 64-bit Windows executable. A file that only
// starts with "MZ" is a DOS program to GetBinaryType, which 64-bit Windows cannot start.
bool IsStartableProgram(const std::string& path);

// The bytes free for this caller on the volume that holds `dir`; false when the system cannot say.
bool AvailableBytes(const std::string& dir, uint64_t& bytes);

// Whether the system's pending renames (those that wait for a restart) name a file in `folder`.
bool RenameWaitsForRestart(const std::string& folder);

// Whether anyone can see a window of this process (InstallRules.h: WindowCanBeSeen).
bool WindowStationIsVisible();
