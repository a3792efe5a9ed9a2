#!/usr/bin/env bash
# sep-layout on built programs: the layout text comes back out of the .exe's resource, the package
# check accepts the right package and refuses another, and the damaged variant is really damaged.
# Free Pascal's converter, an independent reader, reads the .exe's layout and prints it as the tool
# does, and its text compiles to the layout that the build embeds.
#   test_layout_exe.sh SEP_LAYOUT EXE TRUNCATED_EXE LAYOUT_TEXT PACKAGE LAYOUT_BIN ORACLE_DIR CAPTION
set -u
tool=$1 exe=$2 truncated=$3 text=$4 package=$5 layout_bin=$6 oracle_dir=$7 caption=$8
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-layout-exe.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0
check() {
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fails=$((fails + 1)); fi
}

# The layout text as this build's caption makes it: the root's Caption line is the only one that may
# differ from the committed text (and with the default versions none does).
"$tool" compile --caption "$caption" "$text" "$package" "$work/expected.bin" &&
  "$tool" decompile "$work/expected.bin" >"$work/expected.layout" 2>/dev/null
check "the build's caption changes the layout text in its first Caption line only" \
  cmp -s <(sed '0,/^  Caption = /{/^  Caption = /d}' "$work/expected.layout") \
  <(sed '0,/^  Caption = /{/^  Caption = /d}' "$text")
"$tool" decompile "$exe" >"$work/out.layout" 2>"$work/err"
check "the .exe's layout decompiles to the layout text with the build's caption" \
  cmp -s "$work/out.layout" "$work/expected.layout"

if oracle=$(bash "$here/../common/build-layout-oracle.sh" "$oracle_dir"); then
  "$tool" extract "$exe" "$work/embedded.bin"
  check "the .exe embeds the layout the build compiled" cmp -s "$work/embedded.bin" "$layout_bin"
  "$oracle" b2t "$work/embedded.bin" "$work/fpc.layout" 2>"$work/err"
  check "Free Pascal reads the embedded layout" test $? -eq 0
  "$tool" decompile --full "$exe" >"$work/full.layout" 2>/dev/null
  check "its text is decompile --full of the .exe" cmp -s "$work/fpc.layout" "$work/full.layout"
  "$tool" compile "$work/fpc.layout" "$work/again.bin"
  check "its text compiles to the embedded layout" cmp -s "$work/again.bin" "$layout_bin"
else
  check "the Free Pascal oracle builds" false
fi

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
