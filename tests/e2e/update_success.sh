#!/usr/bin/env bash
# A first run that succeeds, in the directory that the registry gives, with a tool that ends with exit
# code 3 (it still counts): exactly the five-line log and "Schließen"; the package file beside the tool
# is the carried package; the tool was started by its quoted path and one blank (the directory's own
# trailing backslash doubles nothing) in the program's current directory; the next press ends the
# program with exit code 0.
#   update_success.sh DRIVER PROGRAM SHOT-DIR STANDIN PACKAGE
source "$(dirname "$0")/update_lib.sh"
flow_init "$@"

install_dir inst "sleep_ms=0 exit=3"
register_install
mkdir -p "$E2E_TMP/cwd"

run_driver <<'EOF'
start @PROGRAM@ cwd=@TMP@\\cwd
wait main visible 1
wait Edit text "@TMP@\\inst\\"
click Button bm timeout=20000
label after
get Static#2 text
get Button text enabled
get main visible
label
click Button post
wait exit
EOF

expect_bytes after.Static#2.text "$LOG_RUN_OK"
expect_bytes after.Button.text "$CAPTION_CLOSE"
expect after.Button.enabled 1
expect after.main.visible 1
expect exit 0

expect_package "$INST/$SEP_PACKAGE_FILE"
# What the tool found beside itself when it started: the whole package, already closed.
[ "$(record_field "$INST" package_size)" = "$PACKAGE_SIZE" ] || fail "the tool saw $(record_field "$INST" package_size) bytes"
[ "$(record_field "$INST" package_sha256)" = "$PACKAGE_SHA" ] || fail "the tool saw another package"
[ "$(record_field "$INST" ended_exit_code)" = 3 ] || fail "the tool did not end with exit code 3"

record_field "$INST" command_line >"$E2E_TMP/cmdline.bin"
printf '"%s\\%s" \n' "$INST_DOS" "$SEP_EXCHANGER_FILE" >"$E2E_TMP/want.bin"
cmp -s "$E2E_TMP/cmdline.bin" "$E2E_TMP/want.bin" ||
  fail "command line: got '$(cat "$E2E_TMP/cmdline.bin")', wanted '$(cat "$E2E_TMP/want.bin")'"
grep -qF '\\' "$E2E_TMP/cmdline.bin" && fail "command line holds a doubled backslash"
cwd_dos=$(dos_path "$E2E_TMP/cwd")
[ "$(record_field "$INST" current_directory)" = "$cwd_dos" ] ||
  fail "the tool ran in '$(record_field "$INST" current_directory)', wanted the program's '$cwd_dos'"

e2e_finish
