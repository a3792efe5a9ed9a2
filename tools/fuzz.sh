#!/usr/bin/env bash
# Fuzzes the layout reader and the payload record's reader for a set time (default 60 s), starting
# from the committed corpus. Not part of the test run. New inputs go to <build>/host/fuzz-run/corpus,
# findings to <build>/host/fuzz-run/artifacts; the committed corpus is never written.
#   tools/fuzz.sh [SECONDS] [more libFuzzer flags, e.g. -jobs=4 -workers=4]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${SEP_BUILD_DIR:-$root/build}/host
seconds=${1:-60}
[ $# -gt 0 ] && shift

[ -f "$host/CMakeCache.txt" ] || cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$host" --target sep_fuzz -j "$(nproc)" >/dev/null
fuzzer=$host/fuzz/fuzz_layout
run=$host/fuzz-run
mkdir -p "$run/corpus" "$run/artifacts"

# A block above 256 MB is "too large to have" (the memory error), as for the 32-bit program.
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=256
export UBSAN_OPTIONS=print_stacktrace=1
set +e
# With -jobs, libFuzzer writes one log per job into the current folder.
cd "$run"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$run/artifacts/" "$@" "$run/corpus" "$root/fuzz/corpus"
rc=$?
set -e
found=$(find "$run/artifacts" -type f | wc -l)
echo "fuzz.sh: ${seconds} s, run corpus $(ls "$run/corpus" | wc -l) inputs, $found finding(s) in $run/artifacts"
exit "$rc"
