// The program's only window: the installation directory, the one button, the progress log.
#pragma once

#include <string>

#include "win/Forms.h"
#include "win/StdCtrls.h"

class TBinaryData;

class TfrmSelfExtractingPatchMain : public TForm {
 public:
  explicit TfrmSelfExtractingPatchMain(TComponent* owner);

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

  // The directory part of the application's registry entry; "" when there is none.
  std::string GetInstallDirFromRegistry();
  void RunUpdate();
  void ExtractPatchFile();
  void RunExeExchange();
  // Appends one line to the log, which is the label's own text.
  void AddUpdateInfo(const std::string& message);

 private:
  static TFormClass Describe();

  bool FUpdateDone = false;
};

// The main window, once created.
extern TfrmSelfExtractingPatchMain* frmSelfExtractingPatchMain;
