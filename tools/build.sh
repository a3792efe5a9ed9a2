#!/usr/bin/env bash
# Builds both sides: build/host (layout tool, native tests, benchmarks), build/host-asan (the same
# under AddressSanitizer and UndefinedBehaviorSanitizer) and build/win32 (the program and its Wine
# tests). Extra arguments go to the Windows side's configure, e.g.
#   tools/build.sh -DSEP_PACKAGE=/path/to/other.qbz
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}
jobs=$(nproc)

cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/host" -j "$jobs"
cmake -S "$root" -B "$build/host-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEP_SANITIZE=ON >/dev/null
cmake --build "$build/host-asan" -j "$jobs"
cmake -S "$root" -B "$build/win32" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DSEP_LAYOUT_TOOL="$build/host/sep-layout" "$@" >/dev/null
cmake --build "$build/win32" -j "$jobs"
