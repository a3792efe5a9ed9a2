#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it; prints the differences.
#   tools/check-format.sh        check
#   tools/check-format.sh --fix  rewrite the files in place
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run -Werror "${files[@]}"
