#!/usr/bin/env bash
# Builds both sides and prints the settings in effect before it builds.
#   tools/build.sh [--product | --windows] [-DSETTING=VALUE ...]
# Without either: build/host (layout tool, native tests, benchmarks, fuzzer), build/host-asan (the
# native tests under AddressSanitizer and UndefinedBehaviorSanitizer) and build/win32 (the program
# and its Wine tests). With --product: only the layout tool and the program (build/host's sep-layout,
# build/win32's SelfExtractingPatch.exe), for the release and the demo. With --windows: the layout
# tool and the whole Windows side (tools/test.sh --windows-only).
# The -D settings are the Windows side's (README: the build-settings table). Each configure step
# passes every one of them: one not given goes back to its default, whatever an earlier build in the
# same folder was given, so that a build without SEP_SIGN_PKCS12 is never signed.
# SEP_BUILD_DIR names another folder than ./build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}
jobs=${SEP_JOBS:-$(nproc)}

# The settings that tools/build.sh takes, each reset to its default unless given again.
readonly settings=(SEP_PACKAGE SEP_FROM_VERSION SEP_TO_VERSION SEP_SIGN_PKCS12 SEP_SIGN_TIMESTAMP_URL
  SEP_REQUIRE_ADMIN SEP_SOURCE_REVISION SEP_VERSION_CHECK SEP_REFUSE_WRITABLE_INSTALLATION)

usage() {
  cat <<'USAGE'
usage: tools/build.sh [--product | --windows] [-DSETTING=VALUE ...]
  --product      only the layout tool and the program (no sanitizer tree, tests, benchmarks or fuzzer)
  --windows      the layout tool and the whole Windows side, its tests included (no native trees)
  -DSETTING=...  a setting of the Windows side; every setting not given is its default:
      SEP_PACKAGE=FILE            the update package (default: resources/sample-package.qbz)
      SEP_FROM_VERSION=a.b.c.d    the version the update replaces (default: 3.0.0.3)
      SEP_TO_VERSION=a.b.c.d      the version it installs (default: 3.0.0.4)
      SEP_SIGN_PKCS12=FILE        sign with this certificate and key (password: SEP_SIGN_PASSWORD)
      SEP_SIGN_TIMESTAMP_URL=URL  time-stamp the signature there
      SEP_REQUIRE_ADMIN=OFF       asInvoker instead of requireAdministrator in the manifest
      SEP_SOURCE_REVISION=TEXT    the revision the version resource names (default: from git)
      SEP_VERSION_CHECK=OFF       no check of the installed version before and after the exchanger
      SEP_REFUSE_WRITABLE_INSTALLATION=OFF  a warning instead of refusing an installation others may change
  SEP_BUILD_DIR=DIR builds into DIR instead of ./build; SOURCE_DATE_EPOCH fixes the signing time;
  with --product or --windows, SEP_LAYOUT_TOOL=FILE takes that layout tool instead of building one.
USAGE
}

product=0 windows=0
defines=()
for arg in "$@"; do
  case "$arg" in
    --help | -h) usage; exit 0 ;;
    --product) product=1 ;;
    --windows) windows=1 ;;
    -D*=*)
      name=${arg#-D}
      name=${name%%=*}
      name=${name%%:*}
      known=0
      for s in "${settings[@]}"; do [ "$s" = "$name" ] && known=1; done
      [ "$known" -eq 1 ] || { echo "build.sh: unknown setting $name (see --help)" >&2; exit 2; }
      defines+=("$arg")
      ;;
    *) usage >&2; exit 2 ;;
  esac
done
resets=()
for s in "${settings[@]}"; do resets+=("-U$s"); done

[ $((product + windows)) -le 1 ] || { usage >&2; exit 2; }
tool=$build/host/sep-layout
if [ $((product + windows)) -eq 1 ] && [ -n "${SEP_LAYOUT_TOOL:-}" ]; then
  tool=$SEP_LAYOUT_TOOL  # a layout tool built before, e.g. by the tree whose tests build again
elif [ $((product + windows)) -eq 1 ]; then
  cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/host" -j "$jobs" --target sep-layout
else
  cmake -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/host" -j "$jobs"
  cmake -S "$root" -B "$build/host-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEP_SANITIZE=ON >/dev/null
  cmake --build "$build/host-asan" -j "$jobs"
fi
cmake -S "$root" -B "$build/win32" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DSEP_LAYOUT_TOOL="$tool" "${resets[@]}" "${defines[@]}" >/dev/null

# What this build is, from the configured tree itself.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/win32/CMakeCache.txt"; }
package=$(cached SEP_PACKAGE)
pkcs12=$(cached SEP_SIGN_PKCS12)
tsa=$(cached SEP_SIGN_TIMESTAMP_URL)
admin=$(cached SEP_REQUIRE_ADMIN)
echo "build: versions $(cached SEP_FROM_VERSION) -> $(cached SEP_TO_VERSION)"
echo "build: package $package ($(stat -c %s "$package") bytes, SHA-256 $(sha256sum "$package" | cut -d' ' -f1))"
if [ -n "$pkcs12" ]; then
  echo "build: signing on, with $pkcs12${tsa:+, time-stamped by $tsa}${SOURCE_DATE_EPOCH:+, signing time $SOURCE_DATE_EPOCH}"
else
  echo "build: signing off"
fi
case "$admin" in
  OFF | off | FALSE | false | NO | no | 0) echo "build: manifest level asInvoker" ;;
  *) echo "build: manifest level requireAdministrator" ;;
esac
echo "build: into $build$([ "$product" -eq 1 ] && echo ' (product only)')$([ "$windows" -eq 1 ] && echo ' (Windows side only)')"

if [ "$product" -eq 1 ]; then
  cmake --build "$build/win32" -j "$jobs" --target SelfExtractingPatch
else
  cmake --build "$build/win32" -j "$jobs"
fi
echo "build: source revision $(cat "$build/win32/generated/revision.h.txt")"
