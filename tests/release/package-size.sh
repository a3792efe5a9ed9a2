#!/usr/bin/env bash
# The build's refusal of a package larger than the largest shown to run: a package of the limit
# passes, one byte more is refused with a message that names both sizes, at configure time (the
# Windows side's configure) and in the script that runs before each compile of the layout. The
# packages are sparse files: nothing of their size is written.
#   package-size.sh SOURCE_DIR LAYOUT_TOOL
set -eu
src=$1 tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit=1073741824
truncate -s "$limit" "$work/limit.qbz"
truncate -s "$((limit + 1))" "$work/over.qbz"
fails=0
check() {  # WHAT EXPECTED(pass|refuse) LOG
  local what=$1 expected=$2 status=$3 log=$4
  if [ "$expected" = pass ] && [ "$status" -ne 0 ]; then
    echo "FAIL: $what: refused"; cat "$log"; fails=$((fails + 1))
  elif [ "$expected" = refuse ]; then
    if [ "$status" -eq 0 ]; then
      echo "FAIL: $what: accepted"; fails=$((fails + 1))
    elif ! tr -s ' \n' ' ' <"$log" | grep -q "has $((limit + 1)) bytes, more than $limit bytes"; then
      echo "FAIL: $what: the message does not name both sizes:"; cat "$log"; fails=$((fails + 1))
    fi
  fi
}
for case in "limit pass" "over refuse"; do
  set -- $case
  status=0
  cmake -DPACKAGE="$work/$1.qbz" -P "$src/cmake/PackageSizeLimit.cmake" >"$work/script.log" 2>&1 || status=$?
  check "script, package of the $1" "$2" "$status" "$work/script.log"
done
status=0
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
  -DSEP_LAYOUT_TOOL="$tool" -DSEP_PACKAGE="$work/over.qbz" >"$work/configure.log" 2>&1 || status=$?
check "configure with a package over the limit" refuse "$status" "$work/configure.log"
[ "$fails" -eq 0 ] && echo "package size: the limit passes, one byte more is refused naming both sizes"
exit "$fails"
