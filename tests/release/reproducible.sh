#!/usr/bin/env bash
# Copies the source tree into two folders of different names and lengths, builds the host tool and
# the program in each, and compares the two .exe files: the same sources and package must give the
# same bytes wherever they are built. The copies have no git history: both are given the source tree's
# own revision (SEP_SOURCE_REVISION), as a build of that commit would name it, and must carry it.
#   reproducible.sh SOURCE_DIR
set -u
src=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)

copy_sources() {  # copy_sources DEST: the working tree's files, without build folders
  mkdir -p "$1"
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z -co --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null) |
      tar -xf - -C "$1"
  else
    (cd "$src" && tar --exclude='./build' --exclude='./build-*' -cf - .) | tar -xf - -C "$1"
  fi
}

cmake -DSOURCE_DIR="$src" -DOUT="$work/revision.h" -P "$src/cmake/SourceRevision.cmake" >/dev/null ||
  { echo "FAIL: no source revision"; exit 1; }
revision=$(cat "$work/revision.h.txt")

build() {  # build DIR: sources in DIR/src, host tool in DIR/host, program in DIR/win32
  local dir=$1
  copy_sources "$dir/src" &&
    cmake -S "$dir/src" -B "$dir/host" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$dir/host" --target sep-layout -j "$jobs" &&
    cmake -S "$dir/src" -B "$dir/win32" -DCMAKE_BUILD_TYPE=MinSizeRel \
      -DCMAKE_TOOLCHAIN_FILE="$dir/src/cmake/mingw-i686.cmake" -DSEP_LAYOUT_TOOL="$dir/host/sep-layout" \
      -DSEP_SOURCE_REVISION="$revision" &&
    cmake --build "$dir/win32" --target SelfExtractingPatch -j "$jobs"
}

first=$work/a
second=$work/a-second-folder-with-a-longer-name
# One after the other, so that a time stamp in the output cannot come out the same by chance.
for dir in "$first" "$second"; do
  build "$dir" >"$work/build.log" 2>&1 || { echo "FAIL: the build in $dir failed:"; tail -30 "$work/build.log"; exit 1; }
done

exe1=$first/win32/SelfExtractingPatch.exe exe2=$second/win32/SelfExtractingPatch.exe
sha1=$(sha256sum "$exe1" | cut -d' ' -f1)
sha2=$(sha256sum "$exe2" | cut -d' ' -f1)
echo "first:  $sha1  $(stat -c %s "$exe1") bytes"
echo "second: $sha2  $(stat -c %s "$exe2") bytes"
if [ "$sha1" != "$sha2" ]; then
  echo "FAIL: the two builds differ; first differing bytes (offset, octal values):"
  cmp -l "$exe1" "$exe2" | head -20
  exit 1
fi
named=$("$first/host/sep-layout" info "$exe1" | sed -n 's/^source revision: //p')
if [ "$named" != "$revision" ]; then
  echo "FAIL: the builds name the revision '$named', not the sources' '$revision'"
  exit 1
fi
echo "the two builds are byte-identical and name the revision $revision"
