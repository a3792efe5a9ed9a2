#!/usr/bin/env bash
# The update run of the real program, from the press of "Update ausführen" to the closing message,
# with a tool that ends at once; beside the bare write of the package file and the bare launch-and-wait
# of the same tool, in the same rounds, so that the run's own overhead shows as a ratio. Under a
# throwaway Wine session.
#   bench/update.sh [RUNS]        (build first: tools/build.sh; SEP_BUILD_DIR as there; default 31)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}
bench=$build/win32/bench-update.exe
for f in "$bench" "$build/win32/SelfExtractingPatch.exe" "$build/win32/standin-exchanger.exe"; do
  [ -f "$f" ] || { echo "update.sh: $f missing; run tools/build.sh first" >&2; exit 2; }
done
runs=${1:-31}
package=$(sed -n 's/^SEP_PACKAGE:[A-Z]*=//p' "$build/win32/CMakeCache.txt")

out=$(mktemp -d "${TMPDIR:-/tmp}/sep-bench-update.XXXXXX")
trap 'rm -rf "$out"' EXIT
# Everything runs inside the session; results go to a file, not a pipe (a started program may hold
# the starter's standard handles open).
SEP_KEEPALIVE="$build/win32/sep-keepalive.exe" bash "$root/tools/with-wine.sh" bash -c '
  set -e
  dir="$WINEPREFIX/drive_c/bench-update/Quandelbrook 3"
  mkdir -p "$dir"
  source "$7"
  cp "$2" "$dir/$SEP_EXCHANGER_FILE"
  wine reg add "$SEP_REGISTRY_KEY" \
    /v "$SEP_REGISTRY_VALUE" /t REG_SZ /d "C:\bench-update\Quandelbrook 3\Quandelbrook3.exe" /f >/dev/null 2>&1
  wine "$1" "$(winepath -w "$3")" "C:\bench-update\Quandelbrook 3\\" "$(winepath -w "$4")" "$5" \
    >"$6/result.txt" 2>&1 </dev/null
' _ "$bench" "$build/win32/standin-exchanger.exe" "$build/win32/SelfExtractingPatch.exe" "$package" "$runs" "$out" \
  "$build/win32/program-names.sh" ||
  { cat "$out/result.txt" 2>/dev/null; exit 1; }
tr -d '\r' <"$out/result.txt"
