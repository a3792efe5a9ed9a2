#!/usr/bin/env bash
# Where the registry gives no directory, the folder prompt comes up: the shell's folder browser with
# the prompt text, owned by the application's window, the main window disabled behind it and its
# field still showing the stored text. A cancel ends the program at once with exit code 0, although
# a "Quandelbrook3.exe" lies at the root of the program's current drive (where the file test looks
# after a cancel).
#   lookup_prompt.sh DRIVER PROGRAM SHOT-DIR STANDIN PACKAGE
source "$(dirname "$0")/update_lib.sh"
flow_init "$@"
on_exit lookup_clear

# A drive of our own, so that its root can hold the file: the first free letter from M on.
mkdir -p "$E2E_TMP/drive/work"
: >"$E2E_TMP/drive/Quandelbrook3.exe"
drive=""
for letter in m n o p q r s t u v w x y; do
  if ln -s "$E2E_TMP/drive" "$WINEPREFIX/dosdevices/$letter:" 2>/dev/null; then
    drive=$letter
    on_exit rm -f "$WINEPREFIX/dosdevices/$letter:"
    break
  fi
done
[ -n "$drive" ] || { echo "$E2E_NAME: no free drive letter" >&2; exit 1; }
DRIVE=${drive^^}

reg_file() {  # reg_file LINE...: imports a .reg file of the old format with these lines in the key
  {
    printf 'REGEDIT4\r\n\r\n[%s]\r\n' \
      "HKEY_LOCAL_MACHINE\\$SEP_REGISTRY_SUBKEY"
    printf '%s\r\n' "$@"
  } >"$E2E_TMP/value.reg"
  wine regedit /s "$(dos_path "$E2E_TMP/value.reg")" >/dev/null 2>&1 || fail "regedit $*"
}

case_prompt() {
  local name=$1 before=$E2E_FAILS
  # The driver starts the program in the drive's folder: the start itself fails if the drive is not
  # there.
  run_driver <<EOF
start @PROGRAM@ cwd=$DRIVE:\\\\work
wait box exists
wait box:SysTreeView32 exists
wait "box:Static=Bitte geben Sie das Verzeichnis an, in dem Quandelbrook 3 installiert ist:" exists
get box owner
get main visible enabled
get Edit text
# The dialog manager turns WM_CLOSE into IDCANCEL.
close box
wait exit
EOF
  expect box.owner app
  expect main.visible 1
  expect main.enabled 0
  expect Edit.text edtDirectory
  expect exit 0
  [ "$E2E_FAILS" -eq "$before" ] || echo "  in case $name" >&2
}

lookup_clear
case_prompt key-absent

reg_file '"Other"="D:\\Q3\\Quandelbrook3.exe"'
case_prompt value-absent

lookup_clear
reg_file "\"$SEP_REGISTRY_VALUE\"=hex(1):"
case_prompt text-of-0-bytes

# Of size 0, the type plays no part: no error box.
lookup_clear
reg_file "\"$SEP_REGISTRY_VALUE\"=hex:"
case_prompt binary-of-0-bytes

lookup_clear
lookup_set REG_SZ ''
case_prompt empty-text

lookup_clear
lookup_set REG_SZ 'Quandelbrook3.exe'
case_prompt bare-file-name

e2e_finish
