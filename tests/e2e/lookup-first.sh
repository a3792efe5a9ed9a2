#!/usr/bin/env bash
# The lookup runs before any click is handled: a click given the moment the window shows runs the
# update in the directory from the registry, never in the stored "edtDirectory". The folder exists, so
# the package is written there before the missing exchanger fails the run. The click is posted: a real
# one goes through the display's one pointer, which the desktop of the test before may still hold.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
E2E_PACKAGE=$4

mkdir -p "$E2E_TMP/inst"
inst_dos=$(dos_path "$E2E_TMP/inst")
on_exit lookup_clear
lookup_set REG_SZ "$inst_dos\\Quandelbrook3.exe"

run_driver <<'EOF'
start @PROGRAM@
wait main visible 1
click Button post
wait Static#2 text~ "Fehler bei Update ("
get Static#2 text
get Edit text
get main rect
sync shot
close main
wait exit
EOF

esc_inst=${inst_dos//\\/\\\\}
expect Edit.text "$esc_inst\\\\"
log=$(value Static#2.text)
case "$log" in
  'Update gestartet...\r\nDateien extrahiert...\r\nExeExchange gestartet...\r\nFehler bei Update (CreateProcessAndWait('"$esc_inst"'\\'"$SEP_EXCHANGER_FILE"',): '*) ;;
  *) fail "log: '$log'" ;;
esac
cmp -s "$E2E_TMP/inst/$SEP_PACKAGE_FILE" "$E2E_PACKAGE" ||
  fail "the package was not written into the registry's directory"
expect exit 0

e2e_finish
