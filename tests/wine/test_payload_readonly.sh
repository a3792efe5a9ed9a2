#!/usr/bin/env bash
# Runs the read-only file case of test_payload_win.exe as an unprivileged user: Wine lets root replace
# a read-only file, and CI runs as root. That user gets a folder and a Wine prefix of its own (the
# first run of a new prefix takes about 12 s).   test_payload_readonly.sh TEST_EXE
set -euo pipefail
exe=$1
filter=--gtest_filter=PayloadFile.ReadOnlyFileAsUnprivilegedUser

if [ "$(id -u)" -ne 0 ]; then
  # Already unprivileged: the session's prefix will do.
  exec wine "$exe" "$filter"
fi
if ! command -v setpriv >/dev/null; then
  echo "SKIPPED: setpriv (util-linux) is missing, so the read-only case cannot run as an unprivileged user"
  exit 77
fi

user=nobody
group=$(id -g "$user")
home=$(mktemp -d "${TMPDIR:-/tmp}/sep-readonly.XXXXXX")
chmod 755 "$home"
cp "$exe" "$home/test.exe"
chown -R "$user:$group" "$home"

as_user() {
  # No display: the test program opens no window, and the session's Xvfb belongs to root.
  setpriv --reuid="$user" --regid="$group" --clear-groups \
    env -u DISPLAY HOME="$home" WINEPREFIX="$home/prefix" "$@"
}
cleanup() {
  as_user wineserver -k 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

as_user wine "$home/test.exe" "$filter"
