#!/usr/bin/env bash
# The bare launch-and-wait of a tool that ends at once, under a throwaway Wine session.
#   bench/launch.sh [RUNS]        (build first: tools/build.sh; SEP_BUILD_DIR as there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}
exe=$build/win32/bench-launch.exe
[ -f "$exe" ] || { echo "launch.sh: $exe missing; run tools/build.sh first" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# To a file, not a pipe: a started program may hold the starter's standard handles.
SEP_KEEPALIVE="$build/win32/sep-keepalive.exe" bash "$root/tools/with-wine.sh" \
  bash -c 'wine "$1" "$2" >"$3" 2>&1' _ "$exe" "${1:-50}" "$out"
cat "$out"
