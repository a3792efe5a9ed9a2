#!/usr/bin/env bash
# A first run without the tool in the directory: the four-line log ending in the launch error with the
# system's text, the button still offers the update, the package file written before the failure
# stays. With the tool put in place, a second press appends lines 5 to 9 and succeeds.
#   update_retry.sh DRIVER PROGRAM SHOT-DIR STANDIN PACKAGE
source "$(dirname "$0")/update_lib.sh"
flow_init "$@"

install_dir inst none
register_install

sync_place() {
  expect_package "$INST/$SEP_PACKAGE_FILE"
  # Gone, so that the tool's record shows that the second run wrote it again.
  rm -f "$INST/$SEP_PACKAGE_FILE"
  cp "$E2E_STANDIN" "$INST/$SEP_EXCHANGER_FILE"
}

run_driver <<'EOF'
start @PROGRAM@
wait main visible 1
wait Edit text "@TMP@\\inst\\"
click Button bm timeout=20000
label first
get Static#2 text
get Button text
label
sync place
click Button bm timeout=20000
label second
get Static#2 text
get Button text
label
click Button post
wait exit
EOF

first=$E2E_TMP/first.bin
if unescape first.Static#2.text "$first"; then
  printf '%s\r\n%s\r\n%s\r\nFehler bei Update (CreateProcessAndWait(%s\\%s,): ' \
    "$LOG_STARTED" "$LOG_EXTRACTED" "$LOG_EXCHANGE" "$INST_DOS" "$SEP_EXCHANGER_FILE" >"$E2E_TMP/head.bin"
  head_len=$(stat -c %s "$E2E_TMP/head.bin")
  # The system's text between the prefix and the closing parenthesis.
  tail -c +$((head_len + 1)) "$first" | head -c -1 >"$E2E_TMP/system.bin"
  if ! cmp -s -n "$head_len" "$first" "$E2E_TMP/head.bin" || [ "$(tail -c 1 "$first")" != ")" ]; then
    fail "first log: '$(escape_bytes <"$first")'"
  elif ! trimmed_text "$E2E_TMP/system.bin"; then
    fail "first log: the system's text '$(escape_bytes <"$E2E_TMP/system.bin")' is empty or untrimmed"
  fi
  # Lines 5 to 9: the first run's lines stay, the second run's follow.
  { cat "$first"; printf "\\r\\n$LOG_RUN_OK"; } >"$E2E_TMP/second.bin"
  expect_file_bytes second.Static#2.text "$E2E_TMP/second.bin"
else
  fail "first.Static#2.text: not reported"
fi
expect_bytes first.Button.text "$CAPTION_RUN"
expect_bytes second.Button.text "$CAPTION_CLOSE"
expect exit 0
expect_package "$INST/$SEP_PACKAGE_FILE"
[ "$(record_field "$INST" package_sha256)" = "$PACKAGE_SHA" ] || fail "the tool did not find the package"

e2e_finish
