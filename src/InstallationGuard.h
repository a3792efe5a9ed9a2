// The elevated run's hold on the installation: the folder and the exchanger are checked through handles
// that stay open until the exchanger has been started, so that what was checked is what the run writes
// into and starts.
#pragma once

#include <windows.h>

#include <string>

#include "InstallationTrust.h"
#include "win/Handles.h"

// The owner and the DACL of a descriptor (null: a NULL DACL, or none) as the decision reads them.
void ReadSecurity(PSID owner, const ACL* dacl, TObjectSecurity& object);

class TInstallationGuard {
 public:
  // With an elevated token (else nothing is checked, since the run has no rights to lend): opens the
  // folder `dir` without delete sharing and the exchanger at `exchanger` without write or delete
  // sharing, and decides on their owners and DACLs. "" when both may be trusted, or when one of them
  // does not exist (the steps after this one report that); else the refusal's text. What was opened
  // stays open until Release or the end of the object.
  std::string Check(const std::string& dir, const std::string& exchanger);
  void Release();

 private:
  THandle folder_;
  THandle exchanger_;
};
