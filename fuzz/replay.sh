#!/usr/bin/env bash
# Replays the committed corpus through the fuzzer (libFuzzer runs file arguments once, without
# fuzzing) and checks that every case still ends where fuzz/expected.txt says: a sanitizer report, a
# broken check or a changed outcome fails.
#   fuzz/replay.sh FUZZER FUZZ_DIR
set -u
fuzzer=$1 dir=$2
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=256
export UBSAN_OPTIONS=print_stacktrace=1
export SEP_FUZZ_TRACE=1
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-fuzz-replay.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0

expected_block() {  # the lines under [NAME] in expected.txt
  awk -v name="[$1]" '$0 == name {on = 1; next} /^\[/ {on = 0} on && NF' "$dir/expected.txt"
}

for input in "$dir"/corpus/*; do
  name=$(basename "$input")
  if ! grep -qxF "[$name]" "$dir/expected.txt"; then
    echo "FAIL: $name has no entry in expected.txt"; fails=$((fails + 1)); continue
  fi
  if ! "$fuzzer" "$input" >"$work/out" 2>"$work/err"; then
    echo "FAIL: $name: the fuzzer reported a finding"; cat "$work/err"; fails=$((fails + 1)); continue
  fi
  # libFuzzer runs an input a second time when it suspects a leak; the first run's lines count.
  expected_block "$name" >"$work/expected"
  if ! diff "$work/expected" <(head -n "$(wc -l <"$work/expected")" "$work/out") >"$work/diff"; then
    echo "FAIL: $name ends elsewhere (< expected, > seen):"; cat "$work/diff"; fails=$((fails + 1))
  fi
done
for name in $(sed -n 's/^\[\(.*\)\]$/\1/p' "$dir/expected.txt"); do
  [ -e "$dir/corpus/$name" ] || { echo "FAIL: expected.txt names $name, which is not in the corpus"; fails=$((fails + 1)); }
done
count=$(ls "$dir/corpus" | wc -l)
echo "replayed $count inputs, $fails failures"
[ "$fails" -eq 0 ]
