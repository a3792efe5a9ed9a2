#!/usr/bin/env bash
# Builds the Free Pascal layout oracle into DIR (once per source change) and prints its path. Tests
# that run side by side may call it together: each builds in its own folder and renames into place.
#   build-layout-oracle.sh DIR
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)/layout_oracle.pas
dir=$1
out=$dir/layout-oracle
mkdir -p "$dir"
if [ ! -x "$out" ] || [ "$src" -nt "$out" ]; then
  tmp=$(mktemp -d "$dir/build.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  fpc -v0 -FE"$tmp" -FU"$tmp" "$src" >"$tmp/log" 2>&1 || { cat "$tmp/log" >&2; exit 1; }
  mv -f "$tmp/layout_oracle" "$out"
fi
echo "$out"
