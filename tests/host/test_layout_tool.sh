#!/usr/bin/env bash
# sep-layout from its command line: compile, decompile, verify, truncate, digest, flip-package, and
# their exit codes.
#   test_layout_tool.sh SEP_LAYOUT LAYOUT_TEXT PACKAGE
set -u
tool=$1 text=$2 package=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-layout-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0
check() {  # check WHAT COMMAND...: the command must succeed
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fails=$((fails + 1)); fi
}

"$tool" compile "$text" "$package" "$work/layout.bin"
check "compile succeeds" test -s "$work/layout.bin"
check "no temporary file left" test ! -e "$work/layout.bin.tmp"

"$tool" decompile "$work/layout.bin" >"$work/out.layout" 2>"$work/err"
check "decompile gives the text back" cmp -s "$work/out.layout" "$text"
sha=$(sha256sum "$package" | cut -d' ' -f1)
size=$(stat -c %s "$package")
check "decompile names the package beside the text" \
  grep -qx "package: $size bytes, SHA-256 $sha (bnrydtPatch)" "$work/err"

"$tool" verify "$work/layout.bin" "$package" >"$work/out" 2>&1
check "verify accepts the same package" test $? -eq 0
check "verify prints size and SHA-256" grep -qx "package: $size bytes, SHA-256 $sha" "$work/out"

head -c 1000 "$package" >"$work/other.qbz"
"$tool" verify "$work/layout.bin" "$work/other.qbz" >"$work/out" 2>&1
check "verify refuses another package" test $? -eq 1
check "verify says why" grep -q "is not the expected one (1000 bytes" "$work/out"

"$tool" truncate "$work/layout.bin" "$work/cut.bin" 4096
check "truncate keeps the first bytes" cmp -s -n 4096 "$work/cut.bin" "$work/layout.bin"
check "truncate cuts" test "$(stat -c %s "$work/cut.bin")" -eq 4096
"$tool" decompile "$work/cut.bin" >/dev/null 2>"$work/err"
check "a cut layout is a read error" test $? -eq 1
check "the read error in UTF-8" grep -qx "sep-layout: Stream-Lesefehler" "$work/err"

"$tool" digest "$package" "$work/digest.bin"
check "digest writes the package's SHA-256 as 32 bytes" \
  test "$(od -An -v -tx1 "$work/digest.bin" | tr -d ' \n')" = "$sha"

"$tool" flip-package "$work/layout.bin" "$work/flipped.bin"
check "flip-package keeps the size" test "$(stat -c %s "$work/flipped.bin")" -eq "$(stat -c %s "$work/layout.bin")"
check "flip-package changes one byte, inside the package" \
  test "$(cmp -l "$work/layout.bin" "$work/flipped.bin" | wc -l)" -eq 1
"$tool" verify "$work/flipped.bin" "$package" >"$work/out" 2>&1
check "verify refuses the flipped package" test $? -eq 1

printf 'W: T {\n  X = "\xc4\x80"\n}\n' >"$work/bad.layout"
"$tool" compile "$work/bad.layout" "$package" "$work/bad.bin" 2>"$work/err"
check "a text mistake fails the compile" test $? -eq 1
check "with file, line and column" grep -q "bad.layout: line 2, column 8: character U+0100" "$work/err"
check "and leaves no output" test ! -e "$work/bad.bin"

"$tool" compile "$text" "$work/missing.qbz" "$work/x.bin" 2>"$work/err"
check "a missing package fails the compile" test $? -eq 1

"$tool" frobnicate 2>/dev/null
check "an unknown command is a usage error" test $? -eq 2

[ "$fails" -eq 0 ] && echo "all checks passed"
exit $((fails > 0))
