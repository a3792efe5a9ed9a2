#!/usr/bin/env bash
# End-to-end runs of program variants made for the package's read path, inside the session of
# tools/with-wine.sh:
#   payload-variants.sh large SIZE SOURCE_DIR BUILD_DIR LAYOUT_TOOL E2E_PAYLOAD_FILE STANDIN FROM TO [E2E_UNATTENDED]
#     builds the program for the versions FROM and TO (those of the build whose tests and stand-ins
#     run it) around a generated package of SIZE bytes (random, as a compressed package's are; made
#     once in BUILD_DIR, never in the tree) and runs the update with the window and with /S: the
#     package file byte-exact, the exchanger run once; with E2E_UNATTENDED also the damaged runs
#     below on that program, whose package is large enough to be checked by chunks on several threads;
#   payload-variants.sh damaged 0 SOURCE_DIR PROGRAM LAYOUT_TOOL E2E_UPDATE E2E_UNATTENDED STANDIN PACKAGE
#     flips one byte of PROGRAM's package in its first, a middle and its last block: each run, with /S
#     and with the window, ends on the damaged package with no file left and no exchanger started.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1 size=$2 src=$3
fails=0
run() {  # NAME TEST_PROGRAM FILTER ARGS...
  local name=$1 program=$2 filter=$3
  shift 3
  if ! bash "$here/run-on-desktop.sh" "$name" "$program" --gtest_filter="$filter" "$@"; then
    echo "FAIL: $name"
    fails=$((fails + 1))
  fi
}
flip_all() {  # PROGRAM TOOL E2E_UNATTENDED STANDIN PACKAGE TMP
  local program=$1 tool=$2 unattended=$3 standin=$4 package=$5 at
  flip_work=$(mktemp -d "$6/damaged-blocks.XXXXXX")
  trap 'rm -rf "$flip_work"' EXIT
  for at in first middle last; do
    "$tool" flip-package --at "$at" "$program" "$flip_work/flipped-$at.exe"
    run "damaged-$at" "$unattended" "Unattended.DamagedPackageWritesNothing" --program="$program" \
      --flipped="$flip_work/flipped-$at.exe" --package="$package" --standin="$standin"
    rm -f "$flip_work/flipped-$at.exe"
  done
}
case "$mode" in
  large)
    build=$4 tool=$5 tests=$6 standin=$7 from=$8 to=$9
    mkdir -p "$build"
    package="$build/package-$size.qbz"
    if [ "$(stat -c %s "$package" 2>/dev/null || echo 0)" != "$size" ]; then
      head -c "$size" /dev/urandom >"$package.tmp"
      mv "$package.tmp" "$package"
    fi
    start=$(date +%s)
    cmake -S "$src" -B "$build/win32" -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
      -DSEP_LAYOUT_TOOL="$tool" -DSEP_PACKAGE="$package" -DSEP_FROM_VERSION="$from" -DSEP_TO_VERSION="$to" \
      >"$build/configure.log"
    cmake --build "$build/win32" --target SelfExtractingPatch -j 4 >"$build/build.log" ||
      { tail -20 "$build/build.log"; exit 1; }
    echo "built around a package of $size bytes in $(($(date +%s) - start)) s"
    exe="$build/win32/SelfExtractingPatch.exe"
    common=(--program="$exe" --package="$package" --standin="$standin")
    run "large" "$tests" "PayloadFile.WholeRunWithTheWindowAndUnattended" "${common[@]}"
    if [ -n "${10:-}" ]; then
      flip_all "$exe" "$tool" "${10}" "$standin" "$package" "$build"
    fi
    ;;
  damaged)
    program=$4 tool=$5 update=$6 unattended=$7 standin=$8 package=$9
    flip_all "$program" "$tool" "$unattended" "$standin" "$package" "${SEP_WINE_SESSION:-/tmp}"
    ;;
  *) echo "usage: see the head of $0" >&2; exit 2 ;;
esac
exit "$fails"
