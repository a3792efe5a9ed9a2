// The program's only window: the installation directory, the one button, the progress log.
#pragma once

#include <string>

#include "InstallState.h"
#include "InstallationGuard.h"
#include "PackageChunks.h"
#include "RunOutcome.h"
#include "win/Forms.h"
#include "win/Mutex.h"
#include "win/ParallelSha256.h"
#include "win/Sha256Cng.h"
#include "win/StdCtrls.h"

class Exception;
class TBinaryData;
class TRunLogFile;

class TfrmSelfExtractingPatchMain : public TForm {
 public:
  explicit TfrmSelfExtractingPatchMain(TApplication* owner);

  // Filled from the stored layout.
  TEdit* edtDirectory = nullptr;
  TLabel* Label1 = nullptr;
  TButton* btnRunUpdateOrClose = nullptr;
  TLabel* lblUpdateInfo = nullptr;
  TBinaryData* bnrydtPatch = nullptr;

  void FormShow(TObject* Sender);
  void FormCreate(TObject* Sender);
  void btnRunUpdateOrCloseClick(TObject* Sender);

  // WM_FINDINSTALLDIR: the registry's directory, else a picked folder that holds the application; the
  // field shows it, or the window closes.
  void WMFindInstallDir(TMessage& Message);
  // WM_TIMER: a slice of the payload's digest, taken while the window waits for the press.
  void WMTimer(TMessage& Message);

  // The directory part of the application's registry entry; "" when there is none.
  std::string GetInstallDirFromRegistry();
  // The command line's directory if it gave one, else the registry's.
  std::string GivenOrRegisteredInstallDir();
  void RunUpdate();
  void ExtractPatchFile();
  // Starts the exchanger and waits for it; its exit code, which the log file records.
  uint32_t RunExeExchange();
  // Appends one line to the log, which is the label's own text, and to the log file if there is one.
  void AddUpdateInfo(const std::string& message);

  // From the command line, before the lookup runs: a directory that replaces the lookup (the entry
  // has checked that it holds the application), and the log file.
  void SetInstallDirOverride(const std::string& dir);
  void SetRunLog(TRunLogFile* log) { FRunLog = log; }
  // The whole run without the window: the registry's directory (never a prompt) or the override, the
  // checks of kCheckOrder, then the update and the check of the version it left, or with `checkOnly`
  // only the checks.
  TExitCode RunUnattended(bool checkOnly);
  // The code that the last update run would end an unattended run with.
  TExitCode LastRunOutcome() const { return FOutcome; }

 private:
  static TFormClass Describe();
  // Compares the payload with the build's digest; raises when it differs or cannot be checked.
  void CheckPayloadIntegrity();
  // Hashes up to `slice` more bytes of the payload (from the program's file); true once its SHA-256 is
  // in FPayloadDigest. When the system's provider cannot give it or the payload cannot be read, false
  // with `failure` set to the text; the next call then starts again.
  bool TakePayloadDigest(int64_t slice, const char*& failure);
  // 1 when the whole digest checks the payload on the calling thread, else the threads that check
  // its chunks (FChunks); decided once.
  unsigned DigestThreadsForPayload();
  // Starts the check of the payload's chunks on `workers` threads of its own.
  void StartChunkCheck(unsigned workers);
  // Logs the error of a run ("Fehler bei ... (reason)") and gives its code.
  TExitCode ReportRunError(const char* begin, const Exception& e, bool crashed);
  // One check of an unattended run; raises with the reason when it fails.
  TStepResult RunCheckStep(TRunStep step);
  // The run's lock: the mutex, and no exchanger of this installation still running.
  void AcquireRunLock();
  // Writes the package file into the directory.
  void SavePackageFile();
  // The elevated run's check of the installation folder and the exchanger; raises the refusal (or, as
  // the build sets, logs it as a warning). What it checked stays held in FInstallation.
  void CheckInstallation();
  // After the exchanger: the code from the version it left, with its line in the log file.
  TExitCode VerifyUpdate();
  std::string InstallPath(const char* name);
  void LogRunHeader(const std::string& dir, const char* source);
  void LogOnly(const std::string& message);
  void LogExitCode(TExitCode code);

  bool FUpdateDone = false;
  bool FPayloadDigestTaken = false;
  TSha256Cng FPayloadHash;     // the digest in progress
  int64_t FPayloadHashed = 0;  // of so many bytes; 0 starts it again
  uint8_t FPayloadDigest[kSha256Length] = {};
  unsigned FDigestThreads = 0;  // 0 until decided
  TChunkDigests FChunks;
  bool FPayloadChecked = false;  // its chunks all matched
  // A member, so destroyed before the form's components: its workers stop before the payload that
  // they read goes.
  TParallelSha256Check FChunkCheck;
  bool FHasInstallDirOverride = false;
  std::string FInstallDirOverride;
  TRunLogFile* FRunLog = nullptr;
  // Held from the lock's check to the end of a run.
  TNamedMutex FRunLock;
  // Listed at the lock's check, looked at again for the application.
  TRunningPrograms FRunningPrograms;
  // The unattended lookup's failure, decided in its place among the checks; empty when it found one.
  std::string FLookupError;
  TRunStep FLookupStep = TRunStep::Directory;
  // Where the run in progress stands, so that its error maps to its code.
  TRunStep FStep = TRunStep::Lock;
  TExitCode FOutcome = TExitCode::Success;
  TInstallationGuard FInstallation;
};

// The main window, once created.
extern TfrmSelfExtractingPatchMain* frmSelfExtractingPatchMain;
