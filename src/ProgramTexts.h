// Every fixed name and text of the program, in one place. Texts are Windows-1252 bytes; the escapes
// keep this file plain ASCII so that no editor or compiler setting can change them.
#pragma once

namespace texts {

// Main window
inline constexpr char kFormClassName[] = "TfrmSelfExtractingPatchMain";
inline constexpr char kLayoutResourceName[] = "TFRMSELFEXTRACTINGPATCHMAIN";
inline constexpr char kIconResourceName[] = "MAINICON";
inline constexpr unsigned kWmFindInstallDir = 0x0400 + 101;  // WM_USER + 101 = 1125

// The stored layout's texts as the window shows them. The layout resource carries them
// (resources/FormSelfExtractingPatchMain.layout); the tests that read the window compare with these.
inline constexpr char kMainCaption[] = "Update f\xFCr Quandelbrook 3.0.0.3";
inline constexpr char kRunCaption[] = "Update ausf\xFChren";
inline constexpr char kDirectoryLabel[] = "Quandelbrook 3 - Verzeichnis";
inline constexpr char kDirectoryStoredText[] = "edtDirectory";

// Update run
inline constexpr char kPackageFileName[] = "Patch_quandelbrook3_exe_3_0_0_3-3_0_0_4.qbz";
inline constexpr char kExchangerFileName[] = "QBExeExchange.exe";
inline constexpr char kUpdateStarted[] = "Update gestartet...";
inline constexpr char kFilesExtracted[] = "Dateien extrahiert...";
inline constexpr char kExchangeStarted[] = "ExeExchange gestartet...";
inline constexpr char kFinished[] =
    "\r\nFertig! Quandelbrook 3 sollte jetzt gestartet werden. Sie k\xF6nnen dieses Fenster jetzt schlie\xDF"
    "en.";
inline constexpr char kUpdateErrorBegin[] = "Fehler bei Update (";
inline constexpr char kUpdateErrorEnd[] = ")";
inline constexpr char kCloseCaption[] = "Schlie\xDF" "en";

// Launch
inline constexpr char kLaunchErrorBegin[] = "CreateProcessAndWait(";
inline constexpr char kLaunchErrorSeparator[] = ",";
inline constexpr char kLaunchErrorEnd[] = "): ";

// Installation directory lookup
inline constexpr char kRegistryKey[] =
    "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\{350F4DA2-3886-4BB8-A1A8-D7F57B56DFFF}";
inline constexpr char kRegistryValue[] = "Exec";
inline constexpr char kBrowsePrompt[] =
    "Bitte geben Sie das Verzeichnis an, in dem Quandelbrook 3 installiert ist:";
inline constexpr char kApplicationExe[] = "Quandelbrook3.exe";

}  // namespace texts
