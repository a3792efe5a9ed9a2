#!/usr/bin/env bash
# "Exec" with data of a type that is no text: the standard error box with the application title and
# the message as it is (no full stop: it ends in an apostrophe), no folder prompt before or after it;
# after OK the window stays open, the field keeps its stored text, the button is usable.
#   lookup_badtype.sh DRIVER PROGRAM SHOT-DIR STANDIN PACKAGE
source "$(dirname "$0")/update_lib.sh"
flow_init "$@"
on_exit lookup_clear

case_badtype() {
  local type=$1 data=$2 before=$E2E_FAILS
  lookup_clear
  lookup_set "$type" "$data"
  run_driver <<'EOF'
start @PROGRAM@
wait box exists
get box text message buttons owner
probe box:SysTreeView32
click box:Button=OK post
wait box gone
sleep 300
label after
probe box
get main visible
get Edit text
get Button text enabled
label
close main
wait exit
EOF
  expect_bytes box.text 'Update f\xfcr Quandelbrook 3.0.0.3'
  expect_bytes box.message "Ung\\xfcltiger Datentyp f\\xfcr '$SEP_REGISTRY_VALUE'"
  expect box.buttons OK
  expect box.owner app
  expect box:SysTreeView32.exists 0
  expect after.box.exists 0
  expect after.main.visible 1
  expect after.Edit.text edtDirectory
  expect_bytes after.Button.text "$CAPTION_RUN"
  expect after.Button.enabled 1
  expect exit 0
  [ "$E2E_FAILS" -eq "$before" ] || echo "  in case $type" >&2
}

case_badtype REG_DWORD 1
case_badtype REG_BINARY 0102
case_badtype REG_MULTI_SZ 'a\0b'

e2e_finish
