; The same update as SelfExtractingPatch, built the way a release engineer would otherwise build it:
; an NSIS installer with a directory page and an install page. It is the benchmark's peer only.
;   makensis -DPACKAGE=<package file> -DOUTFILE=<installer.exe> peer.nsi
; The texts are the program's own, so that one driver presses the same buttons in both and waits
; for the same closing message.

!ifndef PACKAGE
  !error "PACKAGE must name the update package"
!endif
!ifndef OUTFILE
  !define OUTFILE "peer.exe"
!endif

Unicode false
; Stored, not compressed: the installer's size minus the package is then what NSIS itself costs,
; and no run spends time unpacking.
SetCompress off
RequestExecutionLevel user
XPStyle on
LoadLanguageFile "${NSISDIR}\Contrib\Language files\German.nlf"

Name "Quandelbrook 3"
Caption "Update für Quandelbrook 3.0.0.3"
OutFile "${OUTFILE}"
ShowInstDetails show
AutoCloseWindow false
InstallButtonText "Update ausführen"
MiscButtonText "" "" "" "Schließen"
CompletedText "Fertig! Quandelbrook 3 sollte jetzt gestartet werden. Sie können dieses Fenster jetzt schließen."

Page directory
Page instfiles

Function .onInit
  ReadRegStr $0 HKLM "SOFTWARE\Microsoft\Internet Explorer\Extensions\{350F4DA2-3886-4BB8-A1A8-D7F57B56DFFF}" "Exec"
  ; The directory part: up to and including the last backslash or colon. NSIS drops the trailing
  ; backslash from $INSTDIR itself.
  StrLen $1 $0
find_separator:
  IntCmp $1 0 no_separator no_separator
  IntOp $1 $1 - 1
  StrCpy $2 $0 1 $1
  StrCmp $2 "\" found_separator
  StrCmp $2 ":" found_separator
  Goto find_separator
found_separator:
  IntOp $1 $1 + 1
  StrCpy $INSTDIR $0 $1
no_separator:
FunctionEnd

Section "Update"
  DetailPrint "Update gestartet..."
  SetOutPath "$INSTDIR"
  File "/oname=Patch_quandelbrook3_exe_3_0_0_3-3_0_0_4.qbz" "${PACKAGE}"
  DetailPrint "Dateien extrahiert..."
  DetailPrint "ExeExchange gestartet..."
  ExecWait '"$INSTDIR\QBExeExchange.exe" '
SectionEnd
