#!/usr/bin/env bash
# The next patch from the two version settings: a build with 3.0.0.4 -> 3.0.0.5 in a folder of its own
# shows the new caption in its layout, writes the package under the new file name when run unattended
# against a demo installation, and carries the new version resource. Versions of another form fail the
# configure step with a message that names the setting.
#   versions.sh SOURCE_DIR SEP_LAYOUT PACKAGE VERSION-TEST.exe STANDIN.exe
set -u
src=$1 tool=$2 package=$3 version_test=$4 standin=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-versions.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0
check() {  # check WHAT COMMAND...: the command must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fails=$((fails + 1)); fi
}
configure() {  # configure FOLDER SETTING...
  local folder=$1
  shift
  cmake -S "$src" -B "$folder" -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
    -DSEP_LAYOUT_TOOL="$tool" -DSEP_PACKAGE="$package" "$@"
}

configure "$work/build" -DSEP_FROM_VERSION=3.0.0.4 -DSEP_TO_VERSION=3.0.0.5 >"$work/build.log" 2>&1 &&
  cmake --build "$work/build" --target SelfExtractingPatch standin-application standin-application-new -j "$(nproc)" >>"$work/build.log" 2>&1
built=$?
check "the build with other versions succeeds" test "$built" -eq 0
[ "$built" -eq 0 ] || { tail -30 "$work/build.log"; exit 1; }
exe=$work/build/SelfExtractingPatch.exe

# The layout's own caption, as the layout tool reads it back; the text form spells 0xFC as #252.
caption=$("$tool" decompile "$exe" 2>/dev/null | grep -m1 -a 'Caption = ')
check "the caption names 3.0.0.4 (it is: $caption)" test "$caption" = "  Caption = 'Update f'#252'r Quandelbrook 3.0.0.4'"
check "the program still carries the package and its digest" \
  bash -c '"$1" verify "$2" "$3" >/dev/null' _ "$tool" "$exe" "$package"

# An unattended run against a demo installation writes the package under the new name, and only there.
# The installation is at 3.0.0.4 (this build's stand-in application), and the exchanger puts this
# build's 3.0.0.5 in place.
source "$work/build/program-names.sh"
inst=$work/inst
mkdir "$inst"
cp "$work/build/standin-application.exe" "$inst/$SEP_APPLICATION_EXE"
cp "$work/build/standin-application-new.exe" "$inst/exchanger-new-application.exe"
cp "$standin" "$inst/$SEP_EXCHANGER_FILE"
echo "exit=0" >"$inst/exchanger-config.txt"
dos_inst=$(winepath -w "$inst" 2>/dev/null)
wine "$exe" /S "/DIR=$dos_inst" "/LOG=$(winepath -w "$work/run-file.log" 2>/dev/null)" >"$work/run.log" 2>&1
code=$?
check "the unattended run ends with 0 (it gave $code)" test "$code" -eq 0 || cat "$work/run-file.log"
check "the application was updated to 3.0.0.5 by the exchanger" grep -qx application_updated=1 "$inst/exchanger-record.txt"
check "the package file has the new name and the package's bytes" \
  cmp -s "$package" "$inst/Patch_quandelbrook3_exe_3_0_0_4-3_0_0_5.qbz"
check "no package file of the default name is written" test ! -e "$inst/Patch_quandelbrook3_exe_3_0_0_3-3_0_0_4.qbz"
check "the program names no package file of the default versions" \
  bash -c '! grep -qaF Patch_quandelbrook3_exe_3_0_0_3-3_0_0_4.qbz "$1"' _ "$exe"

# File and product version 3.0.0.5, the description from both versions.
wine "$version_test" "$(winepath -w "$exe" 2>/dev/null)" 3.0.0.4 3.0.0.5 >"$work/version.log" 2>&1
check "the version resource names 3.0.0.4 and 3.0.0.5" test $? -eq 0 || cat "$work/version.log"

# Another form fails the configure step, naming the setting; no build folder gets that far.
for setting in SEP_FROM_VERSION=3.0.4 SEP_TO_VERSION=3.0.0.5.1 SEP_TO_VERSION=3.0.0.x SEP_FROM_VERSION=; do
  folder=$work/bad-${setting%%=*}
  rm -rf "$folder"
  configure "$folder" "-D$setting" >"$work/bad.log" 2>&1
  rc=$?
  check "'$setting' fails the configure step" test "$rc" -ne 0
  check "'$setting': the message names the setting and the form" \
    grep -q "${setting%%=*} must be four dot-separated numbers" "$work/bad.log"
done
[ "$fails" -eq 0 ]
