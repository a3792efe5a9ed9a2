// Every fixed name and text of the program, in one place. Texts are Windows-1252 bytes; the escapes
// keep this file plain ASCII so that no editor or compiler setting can change them.
#pragma once

#include "PatchVersion.h"

namespace texts {

// Main window
inline constexpr char kFormClassName[] = "TfrmSelfExtractingPatchMain";
// The window's caption as its stored layout holds it; also the caption of the command line's boxes,
// which come before the window.
inline constexpr char kWindowCaption[] = "Update f\xFCr Quandelbrook " SEP_FROM_VERSION;
inline constexpr char kLayoutResourceName[] = "TFRMSELFEXTRACTINGPATCHMAIN";
// RCDATA: the carried package's SHA-256 as its 32 bytes, made by the build from the package file.
inline constexpr char kDigestResourceName[] = "PACKAGESHA256";
// RCDATA: the SHA-256 of each fixed-size chunk of the package (PackageChunks.h), for a large package's
// check on several threads.
inline constexpr char kChunkDigestsResourceName[] = "PACKAGECHUNKS";
inline constexpr unsigned kWmFindInstallDir = 0x0400 + 101;  // WM_USER + 101 = 1125

// The stored layout's texts as the window shows them. The layout resource carries them
// (resources/FormSelfExtractingPatchMain.layout); the tests that read the window compare with these.
// The caption is the build's (kWindowCaption): compile puts it into the layout from the versions.
inline constexpr const char* kMainCaption = kWindowCaption;
inline constexpr char kRunCaption[] = "Update ausf\xFChren";
inline constexpr char kDirectoryLabel[] = "Quandelbrook 3 - Verzeichnis";
inline constexpr char kDirectoryStoredText[] = "edtDirectory";

// Update run
inline constexpr char kPackageFileName[] =
    "Patch_quandelbrook3_exe_" SEP_FROM_UNDERSCORED "-" SEP_TO_UNDERSCORED ".qbz";
inline constexpr char kExchangerFileName[] = "QBExeExchange.exe";
inline constexpr char kUpdateStarted[] = "Update gestartet...";
inline constexpr char kFilesExtracted[] = "Dateien extrahiert...";
inline constexpr char kExchangeStarted[] = "ExeExchange gestartet...";
inline constexpr char kFinished[] =
    "\r\nFertig! Quandelbrook 3 sollte jetzt gestartet werden. Sie k\xF6nnen dieses Fenster jetzt schlie\xDF"
    "en.";
inline constexpr char kUpdateErrorBegin[] = "Fehler bei Update (";
inline constexpr char kUpdateErrorEnd[] = ")";
inline constexpr char kCloseCaption[] =
    "Schlie\xDF"
    "en";

// Launch
inline constexpr char kLaunchErrorBegin[] = "CreateProcessAndWait(";
inline constexpr char kLaunchErrorSeparator[] = ",";
inline constexpr char kLaunchErrorEnd[] = "): ";
// A started program that died of an exception: its file name, the code as 0x and eight hex digits.
inline constexpr char kLaunchCrashed[] = "%s wurde mit dem Ausnahmecode %s beendet";

// Checks before the package file is written
inline constexpr char kPackageDamaged[] =
    "Das mitgef\xFChrte Update-Paket ist besch\xE4"
    "digt: seine SHA-256-Pr\xFC"
    "fsumme stimmt nicht";
inline constexpr char kDigestMissing[] =
    "Das mitgef\xFChrte Update-Paket hat keine Pr\xFC"
    "fsumme";
inline constexpr char kHashUnavailable[] =
    "Das mitgef\xFChrte Update-Paket kann nicht gepr\xFC"
    "ft werden: SHA-256 aus bcrypt.dll nicht verf\xFC"
    "gbar";
// One name for every update of Quandelbrook 3, whatever its versions, in every session: two updates
// running their exchangers on one installation are the same hazard. The application's own key
// identifier makes it its own.
inline constexpr char kRunMutexName[] = "Global\\Quandelbrook3.Update.{350F4DA2-3886-4BB8-A1A8-D7F57B56DFFF}";
inline constexpr char kAlreadyRunning[] =
    "Ein anderes Update von Quandelbrook 3 l\xE4uft bereits; bitte versuchen Sie es erneut, wenn es beendet "
    "ist";

// The elevated run's check of the installation folder and the exchanger: what is wrong with the folder or
// file and what an administrator must change. All take the same arguments, each as far as it needs them:
// the path, the principal's SID (the system's text for kTrustUnreadable), the rights' mask, and for the
// rights that new files get kTrustInherited.
inline constexpr char kTrustReparsePoint[] =
    "\"%s\" ist ein Verweis: ein Administrator muss es durch ein echtes Verzeichnis ersetzen";
inline constexpr char kTrustOwner[] =
    "\"%s\" geh\xF6rt %s: ein Administrator muss den Besitz an die Administratoren \xFC"
    "bertragen";
inline constexpr char kTrustNullDacl[] =
    "\"%s\" hat keine Zugriffsliste: ein Administrator muss Zugriffsrechte setzen";
inline constexpr char kTrustRight[] =
    "\"%s\" darf von %s ge\xE4ndert werden (Rechte %s%s): ein Administrator muss diese Rechte entziehen";
// The fourth argument of kTrustRight for the rights that new files get from the folder.
inline constexpr char kTrustInherited[] = ", an neuen Dateien";
inline constexpr char kTrustUnreadable[] =
    "Die Zugriffsrechte von \"%s\" k\xF6nnen nicht gepr\xFC"
    "ft werden: %s";
// With the refusal turned off by the build, the same text as a line of its own, and the run goes on.
inline constexpr char kTrustWarningBegin[] = "Warnung: ";

// Unattended runs and the command line
inline constexpr char kNoInstallation[] = "Keine Installation von Quandelbrook 3 gefunden";
inline constexpr char kDirWithoutApplication[] = "Das Verzeichnis \"%s\" enth\xE4lt keine Quandelbrook3.exe";
inline constexpr char kBadArgument[] = "Der Befehlszeilenparameter \"%s\" wird nicht verstanden.";
inline constexpr char kUsage[] =
    "Aufruf: SelfExtractingPatch.exe [/S] [/CHECK] [/DIR=Verzeichnis] [/LOG=Datei] [/?]\r\n"
    "\r\n"
    "/S: ohne Fenster und ohne R\xFC"
    "ckfragen ausf\xFChren; das Ergebnis ist der Exit-Code.\r\n"
    "/CHECK: nur pr\xFC"
    "fen, ob das Update ausgef\xFChrt werden k\xF6nnte (ohne Fenster).\r\n"
    "/DIR=Verzeichnis: dieses Installationsverzeichnis verwenden statt des Eintrags in der Registry.\r\n"
    "/LOG=Datei: jeden Schritt mit Zeitstempel an diese Datei anh\xE4ngen.\r\n"
    "/? oder /HELP: diese Hilfe anzeigen.";
inline constexpr char kExitCodeLine[] = "Ende mit Exit-Code %s";
inline constexpr char kCheckStarted[] =
    "Pr\xFC"
    "fung gestartet...";
inline constexpr char kCheckReady[] = "Bereit: das Update kann ausgef\xFChrt werden.";
inline constexpr char kCheckErrorBegin[] =
    "Fehler bei Pr\xFC"
    "fung (";
inline constexpr char kExchangerMissing[] = "Datei \"%s\" nicht gefunden";
inline constexpr char kExchangerNoProgram[] = "Datei \"%s\" ist kein Programm, das Windows starten kann";
inline constexpr char kNoVisibleDesktop[] = "Kein sichtbarer Desktop: ohne /S oder /CHECK nicht m\xF6glich";

// The installation's state, checked by unattended runs
// The first line of a run: the versions, the directory and where it came from.
inline constexpr char kRunHeader[] = "Update von %s auf %s, Verzeichnis \"%s\" (%s)";
inline constexpr char kFromRegistry[] = "aus der Registry";
inline constexpr char kFromDirSwitch[] = "aus /DIR";
inline constexpr char kFromPrompt[] = "aus der Ordnerauswahl";
inline constexpr char kAlreadyCurrent[] = "Quandelbrook 3 ist bereits auf Version %s; nichts zu tun.";
inline constexpr char kVersionDoesNotApply[] =
    "Dieses Update ist f\xFCr Version %s, installiert ist Version %s";
inline constexpr char kApplicationRunning[] =
    "Quandelbrook 3 l\xE4uft noch (\"%s\"); bitte beenden Sie es und versuchen Sie es erneut";
inline constexpr char kExchangerEnded[] = "ExeExchange beendet mit Exit-Code %s";
inline constexpr char kNowAtVersion[] = "Quandelbrook 3 ist jetzt auf Version %s.";
inline constexpr char kRestartRequired[] =
    "Quandelbrook 3 ist noch auf Version %s; ein Neustart ist erforderlich.";
inline constexpr char kNotUpdated[] =
    "ExeExchange ist beendet, aber Quandelbrook 3 ist auf Version %s statt %s.";
inline constexpr char kVersionUnknown[] = "unbekannt";

// Installation directory lookup
inline constexpr char kRegistryKey[] =
    "SOFTWARE\\Microsoft\\Internet Explorer\\Extensions\\{350F4DA2-3886-4BB8-A1A8-D7F57B56DFFF}";
inline constexpr char kRegistryValue[] = "Exec";
inline constexpr char kBrowsePrompt[] =
    "Bitte geben Sie das Verzeichnis an, in dem Quandelbrook 3 installiert ist:";
inline constexpr char kApplicationExe[] = "Quandelbrook3.exe";

}  // namespace texts
