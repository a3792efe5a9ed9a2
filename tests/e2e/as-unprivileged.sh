#!/usr/bin/env bash
# The read-only package case as an unprivileged user: Wine lets root replace a read-only file, and CI
# runs as root: then the test program runs in a Wine session of that user's own (its own prefix and Xvfb; the
# first start of a new prefix takes about 12 s), on copies that the user may read.
#   as-unprivileged.sh NAME TEST-PROGRAM PROGRAM STANDIN PACKAGE SHOT-DIR
# runs the test program's ReadOnly cases.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=$1
shift
run=(--gtest_filter=*ReadOnly* --program="$2" --standin="$3" --package="$4" --shots="$5")
if [ "$(id -u)" -ne 0 ]; then
  exec bash "$here/run-on-desktop.sh" "$name" "$1" "${run[@]}"
fi
if ! command -v setpriv >/dev/null; then
  echo "SKIPPED: setpriv (util-linux) is missing, so the read-only case cannot run as an unprivileged user"
  exit 77
fi
user=nobody
group=$(id -g "$user")
home=$(mktemp -d "${TMPDIR:-/tmp}/sep-e2e-readonly.XXXXXX")
trap 'rm -rf "$home"' EXIT
chmod 755 "$home"
mkdir -p "$home/bin" "$home/shots" "$home/src/tests/e2e" "$home/src/tools"
# The clone may lie in a folder that only root can enter: the user gets its own copies, where the
# scripts look for each other.
cp "$here/run-on-desktop.sh" "$home/src/tests/e2e/"
cp "$here/../../tools/with-wine.sh" "$here/../../tools/wine-server.sh" "$home/src/tools/"
test=$(basename "$1")
cp "$1" "$home/bin/$test"
cp "$2" "$home/bin/SelfExtractingPatch.exe"
cp "$3" "$home/bin/standin-exchanger.exe"
# The stand-in application's builds, which the tests find beside the stand-in exchanger.
cp "$(dirname "$3")"/standin-application*.exe "$home/bin/"
cp "$4" "$home/bin/package.qbz"
chown -R "$user:$group" "$home"
# with-wine.sh tears its session down, wineserver included, however the test ends.
setpriv --reuid="$user" --regid="$group" --clear-groups \
  env -u DISPLAY -u SEP_USE_DISPLAY -u SEP_KEEPALIVE HOME="$home" TMPDIR="$home" \
  bash "$home/src/tools/with-wine.sh" bash "$home/src/tests/e2e/run-on-desktop.sh" "$name" "$home/bin/$test" \
  --gtest_filter=*ReadOnly* --program="$home/bin/SelfExtractingPatch.exe" --standin="$home/bin/standin-exchanger.exe" \
  --package="$home/bin/package.qbz" --shots="$home/shots"
rc=$?
mkdir -p "$5" && cp "$home/shots/"* "$5/" 2>/dev/null
exit $rc
