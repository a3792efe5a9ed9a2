#include "FormSelfExtractingPatchMain.h"

#include "MainWindowFields.h"
#include "MainWindowRules.h"
#include "ProgramTexts.h"
#include "SysUtils.h"
#include "UnitUtils.h"
#include "uBinaryData.h"
#include "win/Dialogs.h"
#include "win/FileUtils.h"
#include "win/Registry.h"

TfrmSelfExtractingPatchMain* frmSelfExtractingPatchMain = nullptr;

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
          }};
#undef SEP_BIND_FIELD
}

TfrmSelfExtractingPatchMain::TfrmSelfExtractingPatchMain(TComponent* owner) : TForm(owner, Describe()) {}

void TfrmSelfExtractingPatchMain::FormCreate(TObject*) {
  Application->SetTitle(GetCaption());
  const int32_t w = ClientWidth();
  btnRunUpdateOrClose->SetLeft(CentredLeft(w, btnRunUpdateOrClose->GetWidth()));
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
}

void TfrmSelfExtractingPatchMain::RunUpdate() {
  try {
    // The steps' strings and blocks are allocations too; running short is logged like any failure.
    MapOutOfMemory([this] {
      ExtractPatchFile();
      RunExeExchange();
    });
    FUpdateDone = true;
    btnRunUpdateOrClose->SetCaption(texts::kCloseCaption);
  } catch (const Exception& e) {
    AddUpdateInfo(std::string(texts::kUpdateErrorBegin) + e.Message() + texts::kUpdateErrorEnd);
  }
}

void TfrmSelfExtractingPatchMain::ExtractPatchFile() {
  AddUpdateInfo(texts::kUpdateStarted);
  const std::string path = JoinPath(edtDirectory->GetText(), texts::kPackageFileName, AnsiLeadByte);
  bnrydtPatch->SavePayloadToFile(path);
  AddUpdateInfo(texts::kFilesExtracted);
}

void TfrmSelfExtractingPatchMain::RunExeExchange() {
  AddUpdateInfo(texts::kExchangeStarted);
  const std::string path = JoinPath(edtDirectory->GetText(), texts::kExchangerFileName, AnsiLeadByte);
  CreateProcessAndWait(path, "");
  AddUpdateInfo(texts::kFinished);
}

void TfrmSelfExtractingPatchMain::AddUpdateInfo(const std::string& message) {
  if (!lblUpdateInfo->GetCaption().empty()) lblUpdateInfo->SetCaption(lblUpdateInfo->GetCaption() + "\r\n");
  lblUpdateInfo->SetCaption(lblUpdateInfo->GetCaption() + message);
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

void TfrmSelfExtractingPatchMain::WMFindInstallDir(TMessage&) {
  std::string dir = GetInstallDirFromRegistry();
  if (dir.empty()) {
    // Only the text counts, not whether a folder was confirmed; after a cancel the test looks for the
    // file at the root of the current drive and changes nothing.
    SelectDirectory(Application->Handle(), texts::kBrowsePrompt, dir);
    if (!FileExists(JoinPath(dir, texts::kApplicationExe, AnsiLeadByte))) dir.clear();
  }
  if (!dir.empty()) {
    edtDirectory->SetText(dir);
  } else {
    Close();
  }
}
