#!/usr/bin/env bash
# Values of "Exec" whose directory part the field shows at once, with no folder prompt and no test of
# the directory (none of them exists here): cut after the last backslash or colon, not expanded, and
# ended by a NUL inside the data.
#   lookup_shown.sh DRIVER PROGRAM SHOT-DIR STANDIN PACKAGE
source "$(dirname "$0")/update_lib.sh"
flow_init "$@"
on_exit lookup_clear

# A .reg file of the old format takes "hex(1):" as the value's bytes as they are, NUL included.
reg_hex_sz() {
  local hex
  hex=$(printf "$1" | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /,/g')
  printf 'REGEDIT4\r\n\r\n[%s]\r\n"%s"=hex(1):%s\r\n' \
    "HKEY_LOCAL_MACHINE\\$SEP_REGISTRY_SUBKEY" "$SEP_REGISTRY_VALUE" "$hex" >"$E2E_TMP/value.reg"
  wine regedit /s "$(dos_path "$E2E_TMP/value.reg")" >/dev/null 2>&1 || fail "regedit $1"
}

# case NAME TYPE DATA WANTED: TYPE is a registry type for reg add, or "hex-sz" for DATA as printf
# bytes; WANTED is the field's text as printf bytes.
case_shown() {
  local name=$1 type=$2 data=$3 want=$4
  lookup_clear
  if [ "$type" = hex-sz ]; then reg_hex_sz "$data"; else lookup_set "$type" "$data"; fi
  local shown
  shown=$(printf "$want" | escape_bytes)
  run_driver <<EOF
start @PROGRAM@
wait main visible 1
wait Edit text "$shown"
label shown
probe box
sleep 300
label later
probe box
get Edit text
label
close main
wait exit
EOF
  local before=$E2E_FAILS
  expect shown.box.exists 0
  expect later.box.exists 0
  expect_bytes later.Edit.text "$want"
  expect exit 0
  [ "$E2E_FAILS" -eq "$before" ] || echo "  in case $name" >&2
}

case_shown absent-directory REG_SZ 'D:\Tools\Q3\Quandelbrook3.exe' 'D:\\Tools\\Q3\\'
case_shown unexpanded REG_EXPAND_SZ '%ProgramFiles%\Q3\Quandelbrook3.exe' '%%ProgramFiles%%\\Q3\\'
case_shown drive-relative REG_SZ 'D:Quandelbrook3.exe' 'D:'
# Read whole, the directory part would run to the backslash behind the NUL.
case_shown nul-inside hex-sz 'D:\\Q3\\Quandelbrook3.exe\0\\More\\x.exe\0' 'D:\\Q3\\'

e2e_finish
