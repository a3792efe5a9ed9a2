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

printf 'object W: T\n  X = 1.5\nend\n' >"$work/bad.layout"
"$tool" compile "$work/bad.layout" "$package" "$work/bad.bin" 2>"$work/err"
check "a text mistake fails the compile" test $? -eq 1
check "with file, line and column" grep -q "bad.layout: line 2, column 7: a floating-point value" "$work/err"
check "and leaves no output" test ! -e "$work/bad.bin"

# Printed whole, the package is in the text, which compiles alone to the same bytes.
"$tool" decompile --full "$work/layout.bin" >"$work/full.layout" 2>/dev/null
check "the full text holds the record" grep -q "^      746C0800" "$work/full.layout"
"$tool" compile "$work/full.layout" "$work/full.bin"
check "the full text compiles alone to the same layout" cmp -s "$work/full.bin" "$work/layout.bin"
"$tool" compile "$text" "$work/nopackage.bin" 2>"$work/err"
check "the package's place without a package is refused" test $? -eq 1
check "naming the line" grep -q "line 69: the text marks the package's place, but no package was given" "$work/err"

# The caption comes as UTF-8 and is stored as Windows-1252.
"$tool" compile --caption "Update für Quandelbrook 2.9" "$text" "$package" "$work/caption.bin"
check "compile sets the caption" test $? -eq 0
"$tool" decompile "$work/caption.bin" >"$work/caption.layout" 2>/dev/null
check "decompile shows it" grep -qx "  Caption = 'Update f'#252'r Quandelbrook 2.9'" "$work/caption.layout"
check "and nothing else changed" test "$(diff "$work/caption.layout" "$text" | grep -c '^[<>]')" -eq 2
"$tool" compile --caption "Ā" "$text" "$package" "$work/x.bin" 2>"$work/err"
check "a caption outside Windows-1252 is refused" test $? -eq 1
check "saying so" grep -q "a character without a Windows-1252 form" "$work/err"

# A package of 2 GiB or more cannot be described by DataSize; sparse, so that no disk is used.
for size in 2147483648 4294967301; do
  truncate -s "$size" "$work/huge.qbz"
  "$tool" compile "$text" "$work/huge.qbz" "$work/huge.bin" 2>"$work/err"
  check "a package of $size bytes is refused" test $? -eq 1
  check "with its size" grep -qx "sep-layout: the package has $size bytes; the layout holds at most 2147483647" "$work/err"
  check "and no output" test ! -e "$work/huge.bin"
done
rm -f "$work/huge.qbz"

"$tool" compile "$text" "$work/missing.qbz" "$work/x.bin" 2>"$work/err"
check "a missing package fails the compile" test $? -eq 1

"$tool" frobnicate 2>/dev/null
check "an unknown command is a usage error" test $? -eq 2

[ "$fails" -eq 0 ] && echo "all checks passed"
exit $((fails > 0))
