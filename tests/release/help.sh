#!/usr/bin/env bash
# --help on every script a release engineer runs, and on the layout tool: the usage on standard output,
# exit 0, and nothing built (the build folder that each would use stays absent).
#   help.sh SOURCE_DIR SEP_LAYOUT
set -u
src=$1 tool=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-help.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0
for cmd in tools/build.sh tools/test.sh tools/demo.sh tools/release.sh tools/sign.sh sep-layout; do
  if [ "$cmd" = sep-layout ]; then
    "$tool" --help >"$work/out" 2>"$work/err"
  else
    SEP_BUILD_DIR=$work/build bash "$src/$cmd" --help >"$work/out" 2>"$work/err"
  fi
  rc=$?
  if [ "$rc" -ne 0 ]; then echo "FAIL: $cmd --help exits $rc"; fails=$((fails + 1)); fi
  if ! grep -qi "usage" "$work/out"; then echo "FAIL: $cmd --help prints no usage on standard output"; fails=$((fails + 1)); fi
  if [ -e "$work/build" ]; then echo "FAIL: $cmd --help made $work/build"; fails=$((fails + 1)); rm -rf "$work/build"; fi
done
"$tool" >/dev/null 2>&1
rc=$?
if [ "$rc" -ne 2 ]; then echo "FAIL: sep-layout without a command exits $rc, not 2"; fails=$((fails + 1)); fi
[ "$fails" -eq 0 ] && echo "every --help prints the usage, exits 0 and builds nothing"
[ "$fails" -eq 0 ]
