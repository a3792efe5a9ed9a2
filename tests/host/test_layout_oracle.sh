#!/usr/bin/env bash
# sep-layout against an implementation nobody here wrote: Free Pascal's own converters between the
# binary stream and the text form. A fault shared by our reader and writer (an integer kind, a string
# kind, the order of a set, the record layout) passes every round trip of ours, but not this.
#   test_layout_oracle.sh SEP_LAYOUT ORACLE_DIR LAYOUT_TEXT PACKAGE
set -u
tool=$1 oracle_dir=$2 text=$3 package=$4
here=$(cd "$(dirname "$0")" && pwd)
oracle=$(bash "$here/../common/build-layout-oracle.sh" "$oracle_dir") || { echo "FAIL: the oracle does not build"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-layout-oracle.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# Both directions, both implementations, one result: the text compiles to the same bytes with either,
# and either prints those bytes as the text itself.
both_ways() {  # NAME: $work/NAME.layout holds the text
  local n=$work/$1
  "$tool" compile "$n.layout" "$n.ours.bin" 2>"$n.err" || { fail "$1: compile refuses it: $(cat "$n.err")"; return; }
  "$oracle" t2b "$n.layout" "$n.fpc.bin" 2>"$n.err" || { fail "$1: Free Pascal refuses it: $(head -2 "$n.err")"; return; }
  cmp -s "$n.ours.bin" "$n.fpc.bin" || fail "$1: the binaries differ ($(cmp "$n.ours.bin" "$n.fpc.bin" 2>&1))"
  "$oracle" b2t "$n.ours.bin" "$n.fpc.layout" 2>"$n.err" || { fail "$1: Free Pascal cannot read our binary"; return; }
  "$tool" decompile --full "$n.ours.bin" >"$n.ours.layout" 2>"$n.err" || { fail "$1: decompile refuses it"; return; }
  cmp -s "$n.fpc.layout" "$n.ours.layout" || { fail "$1: the printed texts differ:"; diff "$n.fpc.layout" "$n.ours.layout" | head; }
  cmp -s "$n.ours.layout" "$n.layout" || fail "$1: the printed text is not the source"
}

cat >"$work/kinds.layout" <<'EOF'
object Root: TRoot
  I8 = 127
  I8Low = -128
  I16 = 128
  I16Neg = -129
  I16High = 32767
  I16Low = -32768
  I32 = 32768
  I32Neg = -32769
  I32High = 2147483647
  I32Low = -2147483648
  Zero = 0
  S = 'it''s'
  Controls = #0'a'#13#10'b'#9#127
  Quote = ''''
  Empty = ''
  Id = clBtnFace
  F = False
  T = True
  NoSet = []
  Set = [akLeft, akTop, akRight, akBottom]
  NoList = (  )
  List = (
    432
    -189
    'x'
    [a]
    (    )
    {
      FF
    }
  )
  NoBytes = {
  }
  Bytes = {
    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
    20
  }
  Exactly32 = {
    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
  }
  Constraints.MinWidth = 440
  object Child: TChild
    Left = 1
    object Grand: TGrand
    end
  end
  object TNameless
    Top = 2
  end
end
EOF
both_ways kinds

# A long string: beyond a length byte, so the 4-byte length kind.
{ printf "object A: TA\n  Caption = '"; printf 'x%.0s' $(seq 300); printf "'\nend\n"; } >"$work/lstring.layout"
both_ways lstring

# The reader's limits: 32 nested lists, 32 nested components.
{ printf 'object A: TA\n  X = '
  for i in $(seq 32); do printf '(\n%*s' $((2 * i + 2)) ''; done; printf '1'
  for i in $(seq 31 -1 0); do printf '\n%*s)' $((2 * i + 2)) ''; done; printf '\nend\n'
} | sed 's/ *$//' >"$work/lists.raw"
# Free Pascal's own spacing: print once, then the text is canonical.
"$oracle" t2b "$work/lists.raw" "$work/lists.bin" && "$oracle" b2t "$work/lists.bin" "$work/lists.layout"
both_ways lists
{ for i in $(seq 0 31); do printf '%*sobject C%d: TC\n' $((2 * i)) '' "$i"; done
  for i in $(seq 31 -1 0); do printf '%*send\n' $((2 * i)) ''; done
} >"$work/components.layout"
both_ways components

# Our single-byte strings above 127: Free Pascal prints them as #nnn, as we do. Its own binary of such a
# text is a wide string, which the program's reader does not take, so that direction is ours alone.
printf "object A: TA\n  Caption = 'Update f'#252'r Quandelbrook Gr'#246#223'e '#128#255\nend\n" >"$work/umlauts.layout"
"$tool" compile "$work/umlauts.layout" "$work/umlauts.bin" || fail "umlauts: compile refuses them"
"$oracle" b2t "$work/umlauts.bin" "$work/umlauts.fpc.layout" || fail "umlauts: Free Pascal cannot read our binary"
cmp -s "$work/umlauts.fpc.layout" "$work/umlauts.layout" || fail "umlauts: Free Pascal prints them otherwise"
"$tool" decompile "$work/umlauts.bin" >"$work/umlauts.ours.layout" && cmp -s "$work/umlauts.ours.layout" "$work/umlauts.layout" ||
  fail "umlauts: decompile prints them otherwise"

# What Free Pascal writes but the program's reader has no kind for: compile refuses the text with its
# line, and decompile refuses Free Pascal's binary as the reader does.
refused() {  # NAME VALUE MESSAGE
  printf 'object A: TA\n  Left = 1\n  X = %s\nend\n' "$2" >"$work/$1.layout"
  "$tool" compile "$work/$1.layout" "$work/$1.bin" 2>"$work/err" && fail "$1: compile takes it"
  grep -q "line 3, column [0-9]*: $3" "$work/err" || fail "$1: compile says $(cat "$work/err")"
  "$oracle" t2b "$work/$1.layout" "$work/$1.fpc.bin" || { fail "$1: Free Pascal refuses it too"; return; }
  "$tool" decompile "$work/$1.fpc.bin" >/dev/null 2>"$work/err" && fail "$1: decompile takes Free Pascal's binary"
  grep -qx "sep-layout: Ungültiges Stream-Format" "$work/err" || fail "$1: decompile says $(cat "$work/err")"
}
refused float 1.5 "a floating-point value"
refused int64 4294967296 "an integer beyond 32 bits"
refused wide "'a'#256" "a character above #255"
refused nil nil "nil"
refused collection "<>" "a collection"
refused deep-lists "$(printf '(%.0s' $(seq 33))1$(printf ')%.0s' $(seq 33))" "lists nested deeper than 32 levels"

# The window's own layout with the sample package: Free Pascal reads it, prints what decompile --full
# prints, and its text compiles to the same bytes.
"$tool" compile "$text" "$package" "$work/real.bin"
"$oracle" b2t "$work/real.bin" "$work/real.fpc.layout" || fail "real: Free Pascal cannot read it"
"$tool" decompile --full "$work/real.bin" >"$work/real.ours.layout" 2>/dev/null
cmp -s "$work/real.fpc.layout" "$work/real.ours.layout" || fail "real: the printed texts differ"
"$tool" compile "$work/real.fpc.layout" "$work/real.again.bin" && cmp -s "$work/real.again.bin" "$work/real.bin" ||
  fail "real: Free Pascal's text compiles to other bytes"

[ "$fails" -eq 0 ] && echo "all checks passed"
exit $((fails > 0))
