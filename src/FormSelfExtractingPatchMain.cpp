#include "FormSelfExtractingPatchMain.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "InstallState.h"
#include "LaunchSteps.h"
#include "LibTexts.h"
#include "MainWindowFields.h"
#include "MainWindowRules.h"
#include "PackageChunks.h"
#include "ProgramTexts.h"
#include "RunLogFile.h"
#include "SysUtils.h"
#include "UnitUtils.h"
#include "uBinaryData.h"
#include "win/Dialogs.h"
#include "win/FileUtils.h"
#include "win/Mutex.h"
#include "win/Registry.h"
#include "win/Sha256Cng.h"
#include "win/SysText.h"

TfrmSelfExtractingPatchMain* frmSelfExtractingPatchMain = nullptr;

namespace {

// The timer that takes the payload's digest once the window waits for the press.
constexpr UINT_PTR kDigestTimer = 1;
// What one of its messages reads and hashes: some 30 ms' work under Wine (about 8 ms per MiB), so
// that the window answers throughout even with the largest package.
constexpr int64_t kDigestSlice = 4 << 20;
// What one read of it takes from the program's file.
constexpr int64_t kDigestBlock = 128 << 10;
// An RCDATA resource of the program's own, for as long as the program runs; null when it has none.
const void* RcData(const char* name, DWORD& size) {
  const HRSRC resource = ::FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));
  const HGLOBAL loaded = resource != nullptr ? ::LoadResource(nullptr, resource) : nullptr;
  size = loaded != nullptr ? ::SizeofResource(nullptr, resource) : 0;
  return loaded != nullptr ? ::LockResource(loaded) : nullptr;
}
// The update's versions, for the checks of the installed one.
constexpr TFileVersion kFromVersion{{SEP_FROM_PARTS}};
constexpr TFileVersion kToVersion{{SEP_TO_PARTS}};

}  // namespace

TFormClass TfrmSelfExtractingPatchMain::Describe() {
  using F = TfrmSelfExtractingPatchMain;
#define SEP_BIND_FIELD(field, cls) {#field, #cls, &NewComponent<cls>, &AssignField<F, cls, &F::field>},
  return {texts::kFormClassName,
          {SEP_MAIN_WINDOW_FIELDS(SEP_BIND_FIELD)},
          {
              {"FormShow", &InvokeEvent<F, &F::FormShow>},
              {"FormCreate", &InvokeEvent<F, &F::FormCreate>},
              {"btnRunUpdateOrCloseClick", &InvokeEvent<F, &F::btnRunUpdateOrCloseClick>},
          },
          {
              {texts::kWmFindInstallDir, &InvokeMessage<F, &F::WMFindInstallDir>},
              {WM_TIMER, &InvokeMessage<F, &F::WMTimer>},
          }};
#undef SEP_BIND_FIELD
}

TfrmSelfExtractingPatchMain::TfrmSelfExtractingPatchMain(TApplication* owner) : TForm(owner, Describe()) {}

void TfrmSelfExtractingPatchMain::FormCreate(TObject*) {
  Application->SetTitle(GetCaption());
  const int32_t w = ClientWidth();
  btnRunUpdateOrClose->SetLeft(CentredLeft(w, btnRunUpdateOrClose->GetWidth()));
  // With the fonts a system really has, the label's text can be wider than designed.
  MakeRoomForLabel(*Label1, *edtDirectory, 8);
  // After a failed run and a retry the outcome is the newest line; it must stay in sight.
  lblUpdateInfo->SetShowEnd(true);
}

void TfrmSelfExtractingPatchMain::FormShow(TObject*) {
  // Posted, not called: the lookup runs once the loop runs, with the window on screen.
  ::PostMessageA(Handle(), texts::kWmFindInstallDir, 0, 0);
}

void TfrmSelfExtractingPatchMain::btnRunUpdateOrCloseClick(TObject*) {
  if (FUpdateDone) {
    Close();
    return;
  }
  // Clicks and keys given while the run blocked the window would act once it returns: a second click
  // on "Update ausführen" would close the window before "Fertig!" could be read, or start another run.
  struct TDiscardInput {
    TForm& form;
    ~TDiscardInput() { form.DiscardQueuedInput(); }
  } discard{*this};
  RunUpdate();
  LogExitCode(FOutcome);
}

void TfrmSelfExtractingPatchMain::RunUpdate() {
  FStep = TRunStep::Lock;
  // Whatever the check holds is given up with the run, however it ends.
  struct TRelease {
    TInstallationGuard& guard;
    ~TRelease() { guard.Release(); }
  } release{FInstallation};
  try {
    // Held to the end of the run, so that no other run writes the package file under our exchanger;
    // a run that finds it held changes nothing and may be tried again later.
    AcquireRunLock();
    // The steps' strings and blocks are allocations too; running short is logged like any failure.
    TExitCode outcome = TExitCode::Success;
    MapOutOfMemory([&] {
      ExtractPatchFile();
      RunExeExchange();
      // The window's texts stay as they were; the log file gets the check of the version left behind,
      // and its last line the code that an unattended run would have ended with.
      if (FRunLog != nullptr) outcome = VerifyUpdate();
    });
    FRunLock.Release();
    FUpdateDone = true;
    btnRunUpdateOrClose->SetCaption(texts::kCloseCaption);
    FOutcome = outcome;
    return;
  } catch (const EProgramCrashed& e) {
    FOutcome = ReportRunError(texts::kUpdateErrorBegin, e, true);
  } catch (const Exception& e) {
    FOutcome = ReportRunError(texts::kUpdateErrorBegin, e, false);
  }
  FRunLock.Release();
}

TExitCode TfrmSelfExtractingPatchMain::ReportRunError(const char* begin, const Exception& e, bool crashed) {
  AddUpdateInfo(begin + e.Message() + texts::kUpdateErrorEnd);
  return ExitCodeForFailure(FStep, crashed);
}

void TfrmSelfExtractingPatchMain::AcquireRunLock() {
  FStep = TRunStep::Lock;
  // A run that was ended by force (a distribution tool's time-out) leaves the mutex free while its
  // exchanger still works on the package file: that exchanger holds the lock in the run's place.
  const bool held = FRunLock.TryAcquire(texts::kRunMutexName) != TNamedMutex::TResult::Acquired;
  if (!held) FRunningPrograms.Take();
  if (held ||
      (!edtDirectory->GetText().empty() && FRunningPrograms.Include(InstallPath(texts::kExchangerFileName))))
    throw Exception(texts::kAlreadyRunning);
}

std::string TfrmSelfExtractingPatchMain::InstallPath(const char* name) {
  return JoinPath(edtDirectory->GetText(), name, AnsiLeadByte);
}

void TfrmSelfExtractingPatchMain::ExtractPatchFile() {
  AddUpdateInfo(texts::kUpdateStarted);
  CheckInstallation();
  FStep = TRunStep::Integrity;
  CheckPayloadIntegrity();
  SavePackageFile();
}

void TfrmSelfExtractingPatchMain::SavePackageFile() {
  FStep = TRunStep::Write;
  try {
    bnrydtPatch->SavePayloadToFile(InstallPath(texts::kPackageFileName));
  } catch (const EReadError&) {
    // The carried package could not be had from the program's file: the code of a package that
    // cannot be checked, not that of a disk that refused it.
    FStep = TRunStep::Integrity;
    throw;
  }
  AddUpdateInfo(texts::kFilesExtracted);
}

uint32_t TfrmSelfExtractingPatchMain::RunExeExchange() {
  FStep = TRunStep::Launch;
  AddUpdateInfo(texts::kExchangeStarted);
  // The folder and the program stay as checked until the system has the program's image.
  const uint32_t code = CreateProcessAndWait(InstallPath(texts::kExchangerFileName), "", &FInstallation);
  LogOnly(FormatText(texts::kExchangerEnded, {std::to_string(code)}));
  AddUpdateInfo(texts::kFinished);
  return code;
}

TExitCode TfrmSelfExtractingPatchMain::VerifyUpdate() {
#if SEP_VERSION_CHECK
  TFileVersion found;
  const bool readable = ReadFileVersion(InstallPath(texts::kApplicationExe), found);
  const std::string foundText = readable ? FormatFileVersion(found) : std::string(texts::kVersionUnknown);
  const bool current = readable && CompareFileVersions(found, kToVersion) >= 0;
  const bool restart = !current && RenameWaitsForRestart(edtDirectory->GetText());
  LogOnly(FormatText(current   ? texts::kNowAtVersion
                     : restart ? texts::kRestartRequired
                               : texts::kNotUpdated,
                     {foundText, SEP_TO_VERSION}));
  return VerifiedOutcome(current, restart);
#else
  return TExitCode::Success;
#endif
}

void TfrmSelfExtractingPatchMain::CheckInstallation() {
  FStep = TRunStep::ElevatedRun;
  const std::string refusal =
      FInstallation.Check(edtDirectory->GetText(), InstallPath(texts::kExchangerFileName));
  if (refusal.empty()) return;
#if SEP_REFUSE_WRITABLE_INSTALLATION
  throw Exception(refusal);
#else
  AddUpdateInfo(texts::kTrustWarningBegin + refusal);
#endif
}

void TfrmSelfExtractingPatchMain::AddUpdateInfo(const std::string& message) {
  if (!lblUpdateInfo->GetCaption().empty()) lblUpdateInfo->SetCaption(lblUpdateInfo->GetCaption() + "\r\n");
  lblUpdateInfo->SetCaption(lblUpdateInfo->GetCaption() + message);
  LogOnly(message);
}

void TfrmSelfExtractingPatchMain::LogOnly(const std::string& message) {
  if (FRunLog != nullptr) FRunLog->Write(message);
}

void TfrmSelfExtractingPatchMain::LogExitCode(TExitCode code) {
  LogOnly(FormatText(texts::kExitCodeLine, {std::to_string(static_cast<uint32_t>(code))}));
}

void TfrmSelfExtractingPatchMain::SetInstallDirOverride(const std::string& dir) {
  FHasInstallDirOverride = true;
  FInstallDirOverride = dir;
}

void TfrmSelfExtractingPatchMain::WMTimer(TMessage& Message) {
  if (Message.WParam != kDigestTimer) return;
  // A large package's chunks are checked on threads of their own, which leave the window free.
  if (const unsigned threads = DigestThreadsForPayload(); threads > 1) {
    ::KillTimer(Handle(), kDigestTimer);
    if (!FPayloadChecked && !FChunkCheck.Started()) StartChunkCheck(threads);
    return;
  }
  // A failure is the press's to report: it takes the digest again from the start.
  const char* failure = nullptr;
  if (TakePayloadDigest(kDigestSlice, failure) || failure != nullptr) ::KillTimer(Handle(), kDigestTimer);
}

unsigned TfrmSelfExtractingPatchMain::DigestThreadsForPayload() {
  if (FDigestThreads != 0) return FDigestThreads;
  const int64_t size = bnrydtPatch->PayloadStream()->GetSize();
  FDigestThreads = 1;
  // Without a table that fits the package (a build of its own, say), the whole digest still checks it.
  DWORD tableSize = 0;
  const void* table = RcData(texts::kChunkDigestsResourceName, tableSize);
  if (table == nullptr || !ParseChunkDigests(static_cast<const uint8_t*>(table), tableSize, size, FChunks))
    return FDigestThreads;
  DWORD_PTR process = 0, system = 0;
  unsigned processors = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) ++processors;
  FDigestThreads = DigestThreads(size, FChunks.Count, processors);
  return FDigestThreads;
}

void TfrmSelfExtractingPatchMain::StartChunkCheck(unsigned workers) {
  const int64_t size = bnrydtPatch->PayloadStream()->GetSize();
  std::vector<TDigestRange> ranges(FChunks.Count);
  for (size_t i = 0; i < ranges.size(); ++i)
    ranges[i] = {FChunks.Offset(i), FChunks.Length(i, size), FChunks.Digest(i)};
  FChunkCheck.Start(*bnrydtPatch->PayloadStream(), std::move(ranges), workers);
}

bool TfrmSelfExtractingPatchMain::TakePayloadDigest(int64_t slice, const char*& failure) {
  // Nothing changes the payload once it is loaded: a digest taken earlier is still its digest.
  if (FPayloadDigestTaken) return true;
  // Kept only when the slice succeeds: after a failure the next call starts again.
  int64_t done = FPayloadHashed;
  FPayloadHashed = 0;
  if (done == 0) FPayloadHash.Restart();
  TStream* payload = bnrydtPatch->PayloadStream();
  const int64_t size = payload->GetSize();
  // Read in blocks far smaller than the slice: a block of the slice's size would add its 4 MiB to
  // the working set.
  std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(std::min(kDigestBlock, size))]);
  payload->SetPosition(done);
  for (const int64_t end = slice >= size - done ? size : done + slice; done < end;) {
    const int64_t n = std::min(kDigestBlock, end - done);
    if (payload->Read(block.get(), n) != n) {
      failure = libtexts::kReadError;
      return false;
    }
    if (!FPayloadHash.Update(block.get(), static_cast<size_t>(n))) {
      failure = texts::kHashUnavailable;
      return false;
    }
    done += n;
  }
  if (done < size) {
    FPayloadHashed = done;
    return false;
  }
  if (!FPayloadHash.Finish(FPayloadDigest)) {
    failure = texts::kHashUnavailable;
    return false;
  }
  FPayloadDigestTaken = true;
  return true;
}

void TfrmSelfExtractingPatchMain::CheckPayloadIntegrity() {
  DWORD expectedSize = 0;
  const void* expected = RcData(texts::kDigestResourceName, expectedSize);
  if (expected == nullptr || expectedSize != kSha256Length) throw Exception(texts::kDigestMissing);
  const unsigned threads = DigestThreadsForPayload();
  if (threads > 1) {
    if (FPayloadChecked) return;
    // A check that the window started is finished here, this thread taking the chunks left. One that
    // failed for another reason than the bytes is the press's to repeat, as the whole digest's is.
    const bool inBackground = FChunkCheck.Started();
    if (!inBackground) StartChunkCheck(threads - 1);
    TDigestVerdict verdict = FChunkCheck.Finish();
    if (inBackground && verdict != TDigestVerdict::Match && verdict != TDigestVerdict::Mismatch) {
      StartChunkCheck(threads - 1);
      verdict = FChunkCheck.Finish();
    }
    if (verdict == TDigestVerdict::Mismatch) throw Exception(texts::kPackageDamaged);
    if (verdict == TDigestVerdict::ReadFailed) throw Exception(libtexts::kReadError);
    if (verdict != TDigestVerdict::Match) throw Exception(texts::kHashUnavailable);
    FPayloadChecked = true;
    return;
  }
  // A press before the window's slices got to the end takes the rest at once.
  const char* failure = nullptr;
  if (!TakePayloadDigest(INT64_MAX, failure)) throw Exception(failure);
  if (std::memcmp(FPayloadDigest, expected, kSha256Length) != 0) throw Exception(texts::kPackageDamaged);
}

TExitCode TfrmSelfExtractingPatchMain::RunUnattended(bool checkOnly) {
  // The lookup comes first, since the lock's check looks at the directory's exchanger; its failure is
  // decided in its own place, after the lock.
  std::string dir;
  FLookupError.clear();
  FLookupStep = TRunStep::Directory;
  try {
    dir = GivenOrRegisteredInstallDir();
  } catch (const Exception& e) {
    FLookupError = e.Message();
    FLookupStep = TRunStep::Registry;
  }
  // A directory from the registry must hold the application too: the package file is not written
  // into a folder that an uninstall left behind.
  if (FLookupError.empty() && dir.empty()) FLookupError = texts::kNoInstallation;
  if (FLookupError.empty() && !FileExists(JoinPath(dir, texts::kApplicationExe, AnsiLeadByte)))
    FLookupError = FormatText(texts::kDirWithoutApplication, {dir});
  if (FRunLog != nullptr) FRunLog->SetInstallDir(dir);
  LogRunHeader(dir, FHasInstallDirOverride ? texts::kFromDirSwitch : texts::kFromRegistry);
  edtDirectory->SetText(dir);
  AddUpdateInfo(checkOnly ? texts::kCheckStarted : texts::kUpdateStarted);

  TExitCode code = TExitCode::Success;
  try {
    MapOutOfMemory([&] {
      bool ready = false;
      code = RunChecksInOrder(
          TRunStep::Lock, [this](TRunStep step) { return RunCheckStep(step); }, ready);
      if (!ready) return;
      if (checkOnly) {
        AddUpdateInfo(texts::kCheckReady);
        return;
      }
      SavePackageFile();
      RunExeExchange();
      code = VerifyUpdate();
    });
  } catch (const EProgramCrashed& e) {
    code = ReportRunError(checkOnly ? texts::kCheckErrorBegin : texts::kUpdateErrorBegin, e, true);
  } catch (const Exception& e) {
    code = ReportRunError(checkOnly ? texts::kCheckErrorBegin : texts::kUpdateErrorBegin, e, false);
  }
  FRunLock.Release();
  FInstallation.Release();
  return code;
}

TStepResult TfrmSelfExtractingPatchMain::RunCheckStep(TRunStep step) {
  FStep = step;
  const std::string dir = edtDirectory->GetText();
  switch (step) {
    case TRunStep::Lock:
      AcquireRunLock();
      break;
    case TRunStep::Registry:
    case TRunStep::Directory:
      if (!FLookupError.empty() && FLookupStep == step) throw Exception(FLookupError);
      break;
    case TRunStep::Version: {
#if SEP_VERSION_CHECK
      TFileVersion found;
      const bool readable = ReadFileVersion(InstallPath(texts::kApplicationExe), found);
      const std::string foundText = readable ? FormatFileVersion(found) : std::string(texts::kVersionUnknown);
      switch (JudgeInstalledVersion(readable, found, kFromVersion, kToVersion)) {
        case TVersionVerdict::Current:
          AddUpdateInfo(FormatText(texts::kAlreadyCurrent, {foundText}));
          return TStepResult::Finished;
        case TVersionVerdict::DoesNotApply:
          throw Exception(FormatText(texts::kVersionDoesNotApply, {SEP_FROM_VERSION, foundText}));
        case TVersionVerdict::Applies:
          break;
      }
#endif
      break;
    }
    case TRunStep::ElevatedRun:
      CheckInstallation();
      break;
    case TRunStep::Application: {
      const std::string application = InstallPath(texts::kApplicationExe);
      if (FRunningPrograms.Include(application))
        throw Exception(FormatText(texts::kApplicationRunning, {application}));
      break;
    }
    case TRunStep::Exchanger: {
      const std::string exchanger = InstallPath(texts::kExchangerFileName);
      if (!IsStartableProgram(exchanger))
        throw Exception(FormatText(
            FileExists(exchanger) ? texts::kExchangerNoProgram : texts::kExchangerMissing, {exchanger}));
      break;
    }
    case TRunStep::PackageFile: {
      // The messages are those that the real write would raise, with the package file's own name.
      const std::string package = InstallPath(texts::kPackageFileName);
      unsigned long error = ProbeCreateInDirectory(dir);
      if (error == 0) error = ProbeReplaceExisting(package);
      // A rerun replaces the file that an earlier run left: its bytes count as free. Where the system
      // cannot say what is free, the write itself will tell.
      uint64_t available = 0;
      if (error == 0 && AvailableBytes(dir, available)) {
        WIN32_FILE_ATTRIBUTE_DATA existing;
        if (::GetFileAttributesExA(package.c_str(), GetFileExInfoStandard, &existing))
          available += (static_cast<uint64_t>(existing.nFileSizeHigh) << 32) | existing.nFileSizeLow;
        if (available < static_cast<uint64_t>(bnrydtPatch->GetPayloadSize())) error = ERROR_DISK_FULL;
      }
      if (error != 0)
        throw Exception(
            FormatText(libtexts::kFCreateError, {ExpandFileName(package), SysErrorMessage(error)}));
      break;
    }
    case TRunStep::Integrity:
      CheckPayloadIntegrity();
      break;
    default:
      break;
  }
  return TStepResult::Passed;
}

void TfrmSelfExtractingPatchMain::LogRunHeader(const std::string& dir, const char* source) {
  LogOnly(FormatText(texts::kRunHeader, {SEP_FROM_VERSION, SEP_TO_VERSION, dir, source}));
}

std::string TfrmSelfExtractingPatchMain::GetInstallDirFromRegistry() {
  std::string result;
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  if (registry.OpenKey(texts::kRegistryKey, false)) {
    result = ExtractFileDir(registry.ReadString(texts::kRegistryValue), AnsiLeadByte);
    registry.CloseKey();
  }
  return result;
}

std::string TfrmSelfExtractingPatchMain::GivenOrRegisteredInstallDir() {
  return FHasInstallDirOverride ? FInstallDirOverride : GetInstallDirFromRegistry();
}

void TfrmSelfExtractingPatchMain::WMFindInstallDir(TMessage&) {
  std::string dir;
  const char* source = FHasInstallDirOverride ? texts::kFromDirSwitch : texts::kFromRegistry;
  try {
    dir = GivenOrRegisteredInstallDir();
  } catch (const Exception& e) {
    // Logged for the administrator; the box is still the loop's, as without a log.
    LogOnly(e.Message());
    LogExitCode(TExitCode::RegistryError);
    throw;
  }
  if (dir.empty()) {
    // Only the text counts, not whether a folder was confirmed; after a cancel the test looks for the
    // file at the root of the current drive and changes nothing.
    source = texts::kFromPrompt;
    SelectDirectory(Application->Handle(), texts::kBrowsePrompt, dir);
    if (!FileExists(JoinPath(dir, texts::kApplicationExe, AnsiLeadByte))) dir.clear();
  }
  if (!dir.empty()) {
    if (FRunLog != nullptr) FRunLog->SetInstallDir(dir);
    LogRunHeader(dir, source);
    edtDirectory->SetText(dir);
    // A timer's message comes once nothing else waits, the field's paint included. The digest (the
    // system's SHA-256 loaded, then the whole payload hashed) is most of what the package check costs;
    // taken while the user reads the window, it leaves the press only the comparison.
    ::SetTimer(Handle(), kDigestTimer, 0, nullptr);
  } else {
    LogOnly(texts::kNoInstallation);
    LogExitCode(TExitCode::NoInstallation);
    Close();
  }
}
