#!/usr/bin/env bash
# The start-up work of the unattended checks, each check timed on its own, under a throwaway Wine
# session.
#   bench/checks.sh [RUNS]        (build first: tools/build.sh; SEP_BUILD_DIR as there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}
exe=$build/win32/bench-checks.exe
[ -f "$exe" ] || { echo "checks.sh: $exe missing; run tools/build.sh first" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# To a file, not a pipe: a started program may hold the starter's standard handles.
SEP_KEEPALIVE="$build/win32/sep-keepalive.exe" bash "$root/tools/with-wine.sh" \
  bash -c 'wine "$1" "$2" >"$3" 2>&1' _ "$exe" "${1:-50}" "$out"
cat "$out"
