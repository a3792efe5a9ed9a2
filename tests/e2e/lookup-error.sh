#!/usr/bin/env bash
# An error raised in a handler: the lookup meets an "Exec" value that is no text. The standard error
# box comes, captioned with the application title, owned by the application's window, with the error
# icon and one OK button, and its text is the message as it is (it ends in an apostrophe, which sorts
# before the full stop, so none is added). After Enter on its OK the window stays, the field keeps its
# stored text, and the button has the focus again.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

on_exit lookup_clear
lookup_set REG_DWORD 1

run_driver <<'EOF'
start @PROGRAM@
wait box exists
get box text message buttons owner icon
get Edit text
sync shot
key enter
wait box gone
sleep 300
label after
probe box
get main visible
get Edit text
get Button enabled text
get main focus
label
close main
wait exit
EOF

expect box.text 'Update f\xFCr Quandelbrook 3.0.0.3'
expect box.message "Ung\\xFCltiger Datentyp f\\xFCr '$SEP_REGISTRY_VALUE'"
expect box.buttons 'OK'
expect box.owner app
expect box.icon error
expect Edit.text 'edtDirectory'
expect after.box.exists 0
expect after.main.visible 1
expect after.Edit.text 'edtDirectory'
expect after.Button.enabled 1
expect after.Button.text 'Update ausf\xFChren'
expect after.main.focus Button
expect exit 0

e2e_finish
