#!/usr/bin/env bash
# Loading the real layout and writing the package file, against a plain copy of that file, and the
# peak memory of a process that loads it once; under a throwaway Wine session.
#   bench/payload.sh [ROUNDS]        (build first: tools/build.sh; SEP_BUILD_DIR as there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}
exe=$build/win32/bench-payload.exe
[ -f "$exe" ] || { echo "payload.sh: $exe missing; run tools/build.sh first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-bench-payload.XXXXXX")
trap 'rm -rf "$work"' EXIT
dir="Z:${work//\//\\}"
# The memory figures come from a process of their own that loads once, as the program does.
bash "$root/tools/with-wine.sh" bash -c '
  wine "$1" "$2" "$3" >"$4/timing.txt" 2>&1 && wine "$1" --memory "$2" >"$4/memory.txt" 2>&1' \
  _ "$exe" "$dir" "${1:-50}" "$work" || { cat "$work"/*.txt; exit 1; }
cat "$work/timing.txt" "$work/memory.txt"
