#!/usr/bin/env bash
# A package file that cannot be replaced (read-only): "Update gestartet..." and one error line with
# the file's absolute path and the system's text, the tool not started, the file as it was, the
# button still offering the update.
#   update_readonly.sh DRIVER PROGRAM SHOT-DIR STANDIN PACKAGE
# Wine lets root replace a read-only file, and CI runs as root: then the test runs itself again as an
# unprivileged user, in a Wine session of that user's own (its own prefix and Xvfb; the first start
# of a new prefix takes about 12 s).
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -eq 0 ]; then
  set -u
  if ! command -v setpriv >/dev/null; then
    echo "SKIPPED: setpriv (util-linux) is missing, so the read-only case cannot run as an unprivileged user"
    exit 77
  fi
  user=nobody
  group=$(id -g "$user")
  home=$(mktemp -d "${TMPDIR:-/tmp}/sep-e2e-readonly.XXXXXX")
  trap 'rm -rf "$home"' EXIT
  chmod 755 "$home"
  mkdir "$home/bin" "$home/shots" "$home/src"
  # The clone may lie in a folder that only root can enter: the user gets its own copies of the scripts.
  cp "$here/update_readonly.sh" "$here/update_lib.sh" "$here/lib.sh" "$here/../../tools/with-wine.sh" "$home/src/"
  cp "$1" "$home/bin/sep-driver.exe"
  cp "$2" "$home/bin/SelfExtractingPatch.exe"
  cp "$(dirname "$2")/program-names.sh" "$home/bin/"
  cp "$4" "$home/bin/standin-exchanger.exe"
  cp "$5" "$home/bin/package.qbz"
  chown -R "$user:$group" "$home"
  # with-wine.sh tears its session down, wineserver included, however the test ends.
  setpriv --reuid="$user" --regid="$group" --clear-groups \
    env -u DISPLAY -u SEP_USE_DISPLAY -u SEP_KEEPALIVE HOME="$home" TMPDIR="$home" \
    bash "$home/src/with-wine.sh" bash "$home/src/update_readonly.sh" "$home/bin/sep-driver.exe" \
    "$home/bin/SelfExtractingPatch.exe" "$home/shots" "$home/bin/standin-exchanger.exe" "$home/bin/package.qbz"
  rc=$?
  mkdir -p "$3" && cp "$home/shots/"* "$3/" 2>/dev/null
  exit $rc
fi

source "$here/update_lib.sh"
flow_init "$@"

install_dir inst
register_install
printf 'old\n' >"$INST/$SEP_PACKAGE_FILE"
chmod 444 "$INST/$SEP_PACKAGE_FILE"

run_driver <<'EOF'
start @PROGRAM@
wait main visible 1
wait Edit text "@TMP@\\inst\\"
click Button bm timeout=20000
label after
get Static#2 text
get Button text
label
close main
wait exit
EOF

log=$E2E_TMP/log.bin
if unescape after.Static#2.text "$log"; then
  printf '%s\r\nFehler bei Update (Datei "%s\\%s" kann nicht erstellt werden. ' \
    "$LOG_STARTED" "$INST_DOS" "$SEP_PACKAGE_FILE" >"$E2E_TMP/head.bin"
  head_len=$(stat -c %s "$E2E_TMP/head.bin")
  tail -c +$((head_len + 1)) "$log" | head -c -1 >"$E2E_TMP/system.bin"
  if ! cmp -s -n "$head_len" "$log" "$E2E_TMP/head.bin" || [ "$(tail -c 1 "$log")" != ")" ]; then
    fail "log: '$(escape_bytes <"$log")'"
  elif ! trimmed_text "$E2E_TMP/system.bin" || [ "$(tail -c 1 "$E2E_TMP/system.bin")" = . ]; then
    # Here the system's text loses its trailing full stops as well.
    fail "log: the system's text '$(escape_bytes <"$E2E_TMP/system.bin")' is empty or untrimmed"
  fi
else
  fail "after.Static#2.text: not reported"
fi
expect_bytes after.Button.text "$CAPTION_RUN"
expect exit 0
[ -e "$INST/exchanger-record.txt" ] && fail "the tool was started"
[ "$(cat "$INST/$SEP_PACKAGE_FILE")" = old ] || fail "the read-only file was changed"

e2e_finish
