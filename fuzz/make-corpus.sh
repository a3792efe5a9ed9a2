#!/usr/bin/env bash
# Writes the committed seed corpus: the real layout with a tiny package, and the malformed cases that
# matter to the reader (cuts, lengths and counts too large to have, negative sizes, deep nesting).
# The files are committed; this script says how each was made.
#   fuzz/make-corpus.sh SEP_LAYOUT [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$1
out=${2:-$here/corpus}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The real layout text with a 12-byte package, and two cuts of it: inside the package's bytes and
# inside the root's class name.
printf 'tiny package' >"$work/tiny.qbz"
"$tool" compile "$here/../resources/FormSelfExtractingPatchMain.layout" "$work/tiny.qbz" "$out/real-tiny-package"
size=$(stat -c %s "$out/real-tiny-package")
"$tool" truncate "$out/real-tiny-package" "$out/cut-in-package" $((size - 8))
"$tool" truncate "$out/real-tiny-package" "$out/cut-in-class-name" 20
# The button stored under another name of the same length: its declared field stays empty.
LC_ALL=C sed 's/\x13btnRunUpdateOrClose/\x13btnUpdateOrCloseRun/' "$out/real-tiny-package" \
  >"$out/declared-field-missing"

# A window holding the payload component, with the properties given as raw bytes, and after it the
# other declared components, bare, so that a layout which gets that far loads.
#   window PROPERTIES...   each argument a printf format
window() {
  printf 'TPF0\x1bTfrmSelfExtractingPatchMain\x01W\x00'
  printf '\x0bTBinaryData\x0bbnrydtPatch'
  for p in "$@"; do printf "$p"; done
  printf '\x00\x00'
  printf '\x05TEdit\x0cedtDirectory\x00\x00\x06TLabel\x06Label1\x00\x00'
  printf '\x07TButton\x13btnRunUpdateOrClose\x00\x00\x06TLabel\x0dlblUpdateInfo\x00\x00'
  printf '\x00'
}
datasize() { printf '\\x08DataSize\\x04%s' "$1"; }       # ARG: 4 bytes as printf escapes
thedata() { printf '\\x07TheData\\x0a%s%s' "$1" "$2"; }  # ARGS: length, content

# DataSize 2^31-1, then TheData with two bytes: the count replaces the size before any block is taken
# (a DataSize is given its memory only if no TheData follows).
window "$(datasize '\xff\xff\xff\x7f')" "$(thedata '\x06\x00\x00\x00' '\x02\x00\x00\x00ab')" \
  >"$out/datasize-huge"
# A TheData count of 2^31-1 with two bytes behind it: a short record, refused before any block.
window "$(datasize '\x02\x00\x00\x00')" "$(thedata '\x06\x00\x00\x00' '\xff\xff\xff\x7fab')" \
  >"$out/count-huge"
# A negative DataSize: no size is negative.
window "$(datasize '\xff\xff\xff\xff')" >"$out/datasize-negative"
# A binary length of almost 4 GB with six bytes behind it: a short read, nothing allocated.
window "$(datasize '\x02\x00\x00\x00')" "$(thedata '\xf0\xff\xff\xff' '\x02\x00\x00\x00ab')" \
  >"$out/binary-length-huge"
# A count of 0 after DataSize 5: the payload keeps its 5 bytes.
window "$(datasize '\x05\x00\x00\x00')" "$(thedata '\x04\x00\x00\x00' '\x00\x00\x00\x00')" \
  >"$out/count-zero-keeps-datasize"

# Nesting beyond the reader's limit: a property value of 40 lists in lists, and 40 components in
# components. Either must end in a format error, not in a stack overflow.
{
  printf 'TPF0\x1bTfrmSelfExtractingPatchMain\x01W\x0aDesignSize'
  for _ in $(seq 40); do printf '\x01'; done
  for _ in $(seq 40); do printf '\x00'; done
  printf '\x00\x00'
} >"$out/deep-lists"
{
  printf 'TPF0\x1bTfrmSelfExtractingPatchMain\x01W\x00'
  for _ in $(seq 40); do printf '\x06TLabel\x06Label1\x00'; done
  for _ in $(seq 41); do printf '\x00'; done
} >"$out/deep-components"

# TheData's content alone, for the payload's reader: whole, and cut short of its count.
printf '\x05\x00\x00\x00hello' >"$out/record-whole"
printf '\x05\x00\x00\x00hel' >"$out/record-short"
