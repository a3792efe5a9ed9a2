#include "FormSelfExtractingPatchMain.h"

#include <cstring>

#include "LaunchSteps.h"
#include "LibTexts.h"
#include "MainWindowFields.h"
#include "MainWindowRules.h"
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
  bool crashed = false;
  try {
    // Held to the end of the run, so that no other run writes the package file under our exchanger;
    // a run that finds it held changes nothing and may be tried again later.
    TNamedMutex lock;
    if (lock.TryAcquire(texts::kRunMutexName) != TNamedMutex::TResult::Acquired)
      throw Exception(texts::kAlreadyRunning);
    // The steps' strings and blocks are allocations too; running short is logged like any failure.
    MapOutOfMemory([this] {
      ExtractPatchFile();
      RunExeExchange();
    });
    FUpdateDone = true;
    btnRunUpdateOrClose->SetCaption(texts::kCloseCaption);
    FOutcome = TExitCode::Success;
    return;
  } catch (const EProgramCrashed& e) {
    crashed = true;
    AddUpdateInfo(std::string(texts::kUpdateErrorBegin) + e.Message() + texts::kUpdateErrorEnd);
  } catch (const Exception& e) {
    AddUpdateInfo(std::string(texts::kUpdateErrorBegin) + e.Message() + texts::kUpdateErrorEnd);
  }
  FOutcome = ExitCodeForFailure(FStep, crashed);
}

void TfrmSelfExtractingPatchMain::ExtractPatchFile() {
  AddUpdateInfo(texts::kUpdateStarted);
  FStep = TRunStep::Integrity;
  CheckPayloadIntegrity();
  FStep = TRunStep::Write;
  const std::string path = JoinPath(edtDirectory->GetText(), texts::kPackageFileName, AnsiLeadByte);
  bnrydtPatch->SavePayloadToFile(path);
  AddUpdateInfo(texts::kFilesExtracted);
}

void TfrmSelfExtractingPatchMain::RunExeExchange() {
  FStep = TRunStep::Launch;
  AddUpdateInfo(texts::kExchangeStarted);
  const std::string path = JoinPath(edtDirectory->GetText(), texts::kExchangerFileName, AnsiLeadByte);
  CreateProcessAndWait(path, "");
  AddUpdateInfo(texts::kFinished);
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
  ::KillTimer(Handle(), kDigestTimer);
  TakePayloadDigest();
}

bool TfrmSelfExtractingPatchMain::TakePayloadDigest() {
  // Nothing changes the payload once it is loaded: a digest taken earlier is still its digest.
  if (!FPayloadDigestTaken) {
    TMemoryStream* payload = bnrydtPatch->PayloadStream();
    FPayloadDigestTaken =
        Sha256Cng(payload->Memory(), static_cast<size_t>(payload->GetSize()), FPayloadDigest);
  }
  return FPayloadDigestTaken;
}

void TfrmSelfExtractingPatchMain::CheckPayloadIntegrity() {
  const HRSRC resource = ::FindResourceA(nullptr, texts::kDigestResourceName, MAKEINTRESOURCEA(10));
  const HGLOBAL loaded = resource != nullptr ? ::LoadResource(nullptr, resource) : nullptr;
  const void* expected = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (expected == nullptr || ::SizeofResource(nullptr, resource) != kSha256Length)
    throw Exception(texts::kDigestMissing);
  if (!TakePayloadDigest()) throw Exception(texts::kHashUnavailable);
  if (std::memcmp(FPayloadDigest, expected, kSha256Length) != 0) throw Exception(texts::kPackageDamaged);
}

TExitCode TfrmSelfExtractingPatchMain::RunUnattended(bool checkOnly) {
  std::string dir;
  try {
    dir = GivenOrRegisteredInstallDir();
  } catch (const Exception& e) {
    LogOnly(e.Message());
    return TExitCode::RegistryError;
  }
  if (dir.empty()) {
    LogOnly(texts::kNoInstallation);
    return TExitCode::NoInstallation;
  }
  edtDirectory->SetText(dir);
  if (FRunLog != nullptr) FRunLog->SetInstallDir(dir);
  if (checkOnly) return RunCheck();
  RunUpdate();
  return FOutcome;
}

TExitCode TfrmSelfExtractingPatchMain::RunCheck() {
  AddUpdateInfo(texts::kCheckStarted);
  FStep = TRunStep::Lock;
  try {
    TNamedMutex lock;
    if (lock.TryAcquire(texts::kRunMutexName) != TNamedMutex::TResult::Acquired)
      throw Exception(texts::kAlreadyRunning);
    FStep = TRunStep::Integrity;
    CheckPayloadIntegrity();
    // The messages are those that the real write would raise, with the package file's own name.
    FStep = TRunStep::Write;
    const std::string dir = edtDirectory->GetText();
    const std::string package = JoinPath(dir, texts::kPackageFileName, AnsiLeadByte);
    unsigned long code = ProbeCreateInDirectory(dir);
    if (code == 0) code = ProbeReplaceExisting(package);
    if (code != 0)
      throw Exception(FormatText(libtexts::kFCreateError, {ExpandFileName(package), SysErrorMessage(code)}));
    FStep = TRunStep::Launch;
    const std::string exchanger = JoinPath(dir, texts::kExchangerFileName, AnsiLeadByte);
    if (!FileExists(exchanger)) throw Exception(FormatText(texts::kExchangerMissing, {exchanger}));
    AddUpdateInfo(texts::kCheckReady);
    return TExitCode::Success;
  } catch (const Exception& e) {
    AddUpdateInfo(std::string(texts::kCheckErrorBegin) + e.Message() + texts::kUpdateErrorEnd);
    return ExitCodeForFailure(FStep, false);
  }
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
    SelectDirectory(Application->Handle(), texts::kBrowsePrompt, dir);
    if (!FileExists(JoinPath(dir, texts::kApplicationExe, AnsiLeadByte))) dir.clear();
  }
  if (!dir.empty()) {
    edtDirectory->SetText(dir);
    if (FRunLog != nullptr) FRunLog->SetInstallDir(dir);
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
