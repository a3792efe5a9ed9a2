#!/usr/bin/env bash
# Installs what is missing, builds both sides, and runs every test: native first, plain and under the
# sanitizers, then the Windows side under a throwaway Wine session.
#   tools/test.sh [--windows-only | --all] [-DSETTING=VALUE ...]
# The settings are tools/build.sh's: the build that is tested is the one they give, and every setting
# not given is its default, never one that an earlier build left in the folder. It says at the start
# and again at the end which build it tests. --windows-only skips the format check and the native
# trees (which no setting changes) and tests the Windows side alone, as a second configuration beside
# a full run does. --all is the whole test command (.ci/run): every test of the defaults, then the
# Windows side again as the next update is built, with other versions and a package of the engineer's
# own (3 MB, generated) in build-next. SEP_BUILD_DIR names another folder than ./build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}
usage="usage: tools/test.sh [--windows-only | --all] [-DSETTING=VALUE ...]   (settings: tools/build.sh --help)"

windows_only=0
all=0
settings=()
for arg in "$@"; do
  case "$arg" in
    --help | -h) echo "$usage"; exit 0 ;;
    --windows-only) windows_only=1 ;;
    --all) all=1 ;;
    -D*) settings+=("$arg") ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

if [ "$all" -eq 1 ]; then
  [ "$windows_only" -eq 0 ] && [ "${#settings[@]}" -eq 0 ] || { echo "$usage" >&2; exit 2; }
  # The native trees do not depend on the settings and run once.
  rc=0
  bash "$0" || rc=1
  next=$root/build-next
  mkdir -p "$next"
  bash "$root/tests/release/make-package.sh" "$next/Patch-next.qbz" 3145728 || rc=1
  SEP_BUILD_DIR=$next bash "$0" --windows-only -DSEP_FROM_VERSION=3.0.0.4 -DSEP_TO_VERSION=3.0.0.5 \
    -DSEP_PACKAGE="$next/Patch-next.qbz" || rc=1
  exit "$rc"
fi

bash "$root/tools/install-deps.sh"
mkdir -p "$build"
log=$build/test-build.log
format_rc=0
if [ "$windows_only" -eq 0 ]; then
  # The tree as .clang-format has it: a difference fails the run, with the lines it would change.
  bash "$root/tools/check-format.sh" || format_rc=$?
  mode=()
else
  mode=(--windows)
fi
# The build's own account of what it is (versions, package, signing, manifest) opens the run; the
# log keeps it for the summary at the end.
set +e
bash "$root/tools/build.sh" "${mode[@]}" "${settings[@]}" 2>&1 | tee "$log"
build_rc=${PIPESTATUS[0]}
set -e
[ "$build_rc" -eq 0 ] || { echo "test: the build failed" >&2; exit 1; }

jobs=$(nproc)
# Every test has a deadline: a test without a TIMEOUT of its own that never ends would otherwise hold
# the run until CI's own limit, and the tests that must run alone would never start.
backstop=(--timeout 300)
host_rc=0
if [ "$windows_only" -eq 0 ]; then
  ctest --test-dir "$build/host" --output-on-failure -j "$jobs" "${backstop[@]}" || host_rc=$?
  # A block that cannot be had comes back as null, as on the 32-bit program, instead of aborting.
  ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$build/host-asan" --output-on-failure -j "$jobs" "${backstop[@]}" || host_rc=$?
fi
win_rc=0
# Wine 8 has been seen to lose its wineserver, which leaves every program of the prefix waiting for
# good (tools/wine-server.sh). The runners notice that and run their program again, but a
# script that starts Wine programs itself ends at its deadline: a Windows-side test that fails is run
# once more, and fails the run only when it fails twice. Either way the first failure's output is shown.
SEP_KEEPALIVE="$build/win32/sep-keepalive.exe" \
  bash "$root/tools/with-wine.sh" ctest --test-dir "$build/win32" --output-on-failure -j "$jobs" "${backstop[@]}" \
  --repeat until-pass:2 || win_rc=$?

echo "test: tested this build:"
grep '^build: ' "$log" | sed 's/^build: /  /'
echo "test: format $([ "$windows_only" -eq 1 ] && echo "not checked" || { [ "$format_rc" -eq 0 ] && echo ok || echo FAILED; })," \
  "native $([ "$windows_only" -eq 1 ] && echo "not run" || { [ "$host_rc" -eq 0 ] && echo ok || echo FAILED; })," \
  "Windows side $([ "$win_rc" -eq 0 ] && echo ok || echo FAILED)"
[ "$format_rc" -eq 0 ] && [ "$host_rc" -eq 0 ] && [ "$win_rc" -eq 0 ]
