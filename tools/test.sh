#!/usr/bin/env bash
# Installs what is missing, builds both sides, and runs every test: native first, plain and under the
# sanitizers, then the Windows side under a throwaway Wine session.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}

bash "$root/tools/install-deps.sh"
# The tree as .clang-format has it: a difference fails the run, with the lines it would change.
format_rc=0
bash "$root/tools/check-format.sh" || format_rc=$?
bash "$root/tools/build.sh"

jobs=$(nproc)
host_rc=0
ctest --test-dir "$build/host" --output-on-failure -j "$jobs" || host_rc=$?
# A block that cannot be had comes back as null, as on the 32-bit program, instead of aborting.
ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build/host-asan" --output-on-failure -j "$jobs" || host_rc=$?
win_rc=0
SEP_KEEPALIVE="$build/win32/sep-keepalive.exe" \
  bash "$root/tools/with-wine.sh" ctest --test-dir "$build/win32" --output-on-failure -j "$jobs" || win_rc=$?
[ "$format_rc" -eq 0 ] && [ "$host_rc" -eq 0 ] && [ "$win_rc" -eq 0 ]
