#!/usr/bin/env bash
# The committed icon and sample package are what their generators make, byte for byte.
#   test_layout_generated.sh MAKE_ICON MAKE_SAMPLE_PACKAGE RESOURCES_DIR
set -eu
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-generated.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$1" "$work/MAINICON.ico"
"$2" "$work/sample-package.qbz"
cmp "$work/MAINICON.ico" "$3/MAINICON.ico"
cmp "$work/sample-package.qbz" "$3/sample-package.qbz"
test "$(stat -c %s "$3/sample-package.qbz")" -eq 552052
