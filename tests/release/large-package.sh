#!/usr/bin/env bash
# Run by hand before a release (minutes, and several GiB of disk): the program built around a
# generated package of the largest size the build accepts (1 GiB), or of SIZE bytes, updates a demo
# installation under Wine with the window and with /S, the package file byte-exact. Uses the trees of
# tools/build.sh under BUILD (default build/); the large tree and package go to BUILD/payload-SIZE.
#   tests/release/large-package.sh [SIZE]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}
size=${1:-1073741824}
cmake --build "$build/win32" --target e2e_payload_file standin-exchanger sep-keepalive >/dev/null
exe() { find "$build/win32" -name "$1" -type f -not -path '*/CMakeFiles/*' | head -n 1; }
SEP_KEEPALIVE=$(exe sep-keepalive.exe) bash "$root/tools/with-wine.sh" \
  bash "$root/tests/e2e/payload-variants.sh" large "$size" "$root" "$build/payload-$size" "$build/host/sep-layout" \
  "$(exe e2e_payload_file.exe)" "$(exe standin-exchanger.exe)"
