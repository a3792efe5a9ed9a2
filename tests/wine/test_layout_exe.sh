#!/usr/bin/env bash
# sep-layout on built programs: the layout text comes back out of the .exe's resource, the package
# check accepts the right package and refuses another, and the damaged variant is really damaged.
#   test_layout_exe.sh SEP_LAYOUT EXE TRUNCATED_EXE LAYOUT_TEXT PACKAGE
set -u
tool=$1 exe=$2 truncated=$3 text=$4 package=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-layout-exe.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0
check() {
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fails=$((fails + 1)); fi
}

"$tool" decompile "$exe" >"$work/out.layout" 2>"$work/err"
check "the .exe's layout decompiles to the layout text" cmp -s "$work/out.layout" "$text"

"$tool" verify "$exe" "$package" >"$work/out" 2>&1
check "verify accepts the embedded package" test $? -eq 0
sha=$(sha256sum "$package" | cut -d' ' -f1)
check "verify prints size and SHA-256" grep -qx "package: $(stat -c %s "$package") bytes, SHA-256 $sha" "$work/out"

cp "$package" "$work/changed.qbz"
printf '\xff' | dd of="$work/changed.qbz" bs=1 seek=1000 conv=notrunc status=none
"$tool" verify "$exe" "$work/changed.qbz" >"$work/out" 2>&1
check "verify refuses a package that differs in one byte" test $? -eq 1
check "and says so" grep -q "is not the expected one" "$work/out"

"$tool" verify "$truncated" "$package" >"$work/out" 2>&1
check "verify refuses the damaged layout" test $? -eq 1
check "as unreadable" grep -q "the layout cannot be read: Stream-Lesefehler" "$work/out"

[ "$fails" -eq 0 ] && echo "all checks passed"
exit $((fails > 0))
