#!/usr/bin/env bash
# With the default versions the build gives today's program: the layout resource byte for byte (its
# SHA-256 committed below), and the package file's name and the caption of the boxes as they were.
# (win.release.version compares the version resource with its committed values.)
#   defaults.sh LAYOUT_BIN EXE
set -u
layout=$1 exe=$2
readonly LAYOUT_SHA256=ffebeffe8747fa77be13718a52770eee697aa71dbcbc284c2c599508d88ba6c7
fails=0
got=$(sha256sum "$layout" | cut -d' ' -f1)
[ "$got" = "$LAYOUT_SHA256" ] || { echo "FAIL: the layout resource changed: SHA-256 $got"; fails=$((fails + 1)); }
grep -qaF 'Patch_quandelbrook3_exe_3_0_0_3-3_0_0_4.qbz' "$exe" ||
  { echo "FAIL: the program does not name the package file Patch_quandelbrook3_exe_3_0_0_3-3_0_0_4.qbz"; fails=$((fails + 1)); }
LC_ALL=C grep -qa "$(printf 'Update f\xfcr Quandelbrook 3.0.0.3')" "$exe" ||
  { echo "FAIL: the program lacks the caption for 3.0.0.3"; fails=$((fails + 1)); }
[ "$fails" -eq 0 ] && echo "the defaults give today's layout, file name and caption"
[ "$fails" -eq 0 ]
