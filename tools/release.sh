#!/usr/bin/env bash
# The release of one update in one command: builds the product, runs the tests for that
# configuration, signs, verifies, and writes the folder that the deployment team gets: the signed
# .exe, its SHA-256 and the release note (from tools/release/release-note.md.in).
#   SEP_SIGN_PASSWORD=... tools/release.sh [--skip-tests] [--out DIR] -DSEP_FROM_VERSION=a.b.c.d \
#     -DSEP_TO_VERSION=a.b.c.d -DSEP_PACKAGE=FILE -DSEP_SIGN_PKCS12=FILE [-DSEP_SIGN_TIMESTAMP_URL=URL]
#     [-DSEP_REQUIRE_ADMIN=OFF]
# It stops at the first step that fails and says which one. The folder is made under a temporary
# name beside its place and renamed into place only when it is complete, so that a folder of the
# final name is always a finished one. The signing time is SOURCE_DATE_EPOCH when set, else the
# commit's time, so that two releases of one commit give the same file (a time stamp from a server
# still differs). --skip-tests leaves the tests out (the release test does, which runs them apart;
# the note says so).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: SEP_SIGN_PASSWORD=... tools/release.sh [--skip-tests] [--out DIR] -DSEP_FROM_VERSION=a.b.c.d"
  echo "         -DSEP_TO_VERSION=a.b.c.d -DSEP_PACKAGE=FILE -DSEP_SIGN_PKCS12=FILE"
  echo "         [-DSEP_SIGN_TIMESTAMP_URL=URL] [-DSEP_REQUIRE_ADMIN=OFF]"
  echo "  --out DIR     the folder to write (default: build/release/update-FROM-TO); it must not exist"
  echo "  SEP_BUILD_DIR=DIR builds in DIR/release-product and DIR/release-test instead of build/"
  echo "  --skip-tests  no test run (the note says so)"
}

out="" skip_tests=0 settings=()
declare -A given=()
while [ $# -gt 0 ]; do
  case "$1" in
    --help | -h) usage; exit 0 ;;
    --skip-tests) skip_tests=1 ;;
    --out) [ $# -ge 2 ] || { usage >&2; exit 2; }; out=$2; shift ;;
    --out=*) out=${1#--out=} ;;
    -D*=*)
      name=${1#-D}; name=${name%%=*}; name=${name%%:*}
      given[$name]=${1#*=}
      settings+=("$1")
      ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done
for name in SEP_FROM_VERSION SEP_TO_VERSION SEP_PACKAGE SEP_SIGN_PKCS12; do
  [ -n "${given[$name]:-}" ] || { echo "release: -D$name=... is required" >&2; usage >&2; exit 2; }
done
case " ${!given[*]} " in *" SEP_SOURCE_REVISION "*) echo "release: the revision comes from git" >&2; exit 2 ;; esac
from=${given[SEP_FROM_VERSION]} to=${given[SEP_TO_VERSION]}
package=$(realpath "${given[SEP_PACKAGE]}") pkcs12=$(realpath "${given[SEP_SIGN_PKCS12]}")
tsa=${given[SEP_SIGN_TIMESTAMP_URL]:-}
[ -n "${SEP_SIGN_PASSWORD+set}" ] || echo "release: SEP_SIGN_PASSWORD is not set: the certificate's key must have no password" >&2
[ -n "$out" ] || out=${SEP_BUILD_DIR:-$root/build}/release/update-$from-$to
out=$(realpath -m "$out")
[ ! -e "$out" ] || { echo "release: $out is there already; remove it or give --out" >&2; exit 1; }

# Everything but the final folder lives here; removed on every path.
mkdir -p "$(dirname "$out")"
work=$(mktemp -d "$(dirname "$out")/.release.XXXXXX")
trap 'rm -rf "$work"' EXIT
folder=$work/folder
mkdir "$folder"
# The product and the tested trees get the same settings, without the signing: the .exe that is
# tested is the one that is signed afterwards.
unsigned=()
for s in "${settings[@]}"; do
  case "$s" in -DSEP_SIGN_PKCS12* | -DSEP_SIGN_TIMESTAMP_URL*) ;; *) unsigned+=("$s") ;; esac
done
build=${SEP_BUILD_DIR:-$root/build}
product_dir=$build/release-product
test_dir=$build/release-test
# SEP_LAYOUT_TOOL: a layout tool built before, instead of the product tree's own.
tool=${SEP_LAYOUT_TOOL:-$product_dir/host/sep-layout}

steps=0
step() {  # step NAME COMMAND...: runs it with its output in the step's log; stops the release on failure
  local name=$1
  shift
  steps=$((steps + 1))
  local log=$work/step-$steps.log
  echo "release: [$steps] $name"
  # In a subshell of its own, not under `if`, so that `set -e` holds inside the step.
  (set -e; "$@") >"$log" 2>&1 &
  if ! wait $!; then
    tail -n 40 "$log" | sed 's/^/  | /' >&2
    echo "release: FAILED at step $steps, $name; no release folder was written" >&2
    exit 1
  fi
}

build_product() {
  SEP_BUILD_DIR=$product_dir bash "$root/tools/build.sh" --product "${unsigned[@]}"
}
run_tests() {
  SEP_BUILD_DIR=$test_dir bash "$root/tools/test.sh" "${unsigned[@]}"
}
# The tests ran on a build of their own; it must be the product, byte for byte.
same_as_tested() {
  cmp "$product_dir/win32/SelfExtractingPatch.exe" "$test_dir/win32/SelfExtractingPatch.exe"
}
sign() {
  cp "$product_dir/win32/SelfExtractingPatch.exe" "$folder/SelfExtractingPatch.exe"
  local epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)}
  SOURCE_DATE_EPOCH=$epoch bash "$root/tools/sign.sh" "$folder/SelfExtractingPatch.exe" "$pkcs12" "$from" "$to" $tsa
}
verify() {
  local exe=$folder/SelfExtractingPatch.exe
  # Against the certificates that the PKCS#12 file holds (public parts only): a self-signed one
  # verifies too; whether the fleet trusts the issuer is the fleet's matter.
  if [ -n "${SEP_SIGN_PASSWORD+set}" ]; then
    openssl pkcs12 -in "$pkcs12" -nokeys -passin env:SEP_SIGN_PASSWORD -out "$work/certs.pem"
  else
    openssl pkcs12 -in "$pkcs12" -nokeys -passin pass: -out "$work/certs.pem"
  fi
  osslsigncode verify -CAfile "$work/certs.pem" -in "$exe" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; return 1; }
  grep -q "^Signature verification: ok" "$work/verify.log"
  grep -qx "\s*Text description: Update für Quandelbrook $from auf $to" "$work/verify.log" ||
    { echo "the signature's description does not name $from -> $to"; return 1; }
  "$tool" verify "$exe" "$package"
  "$tool" info "$exe" >"$work/info.txt"
  cat "$work/info.txt"
  grep -qx "update: $from -> $to" "$work/info.txt"
  grep -qx "package: $(stat -c %s "$package") bytes, SHA-256 $(sha256sum "$package" | cut -d' ' -f1)" "$work/info.txt"
  grep -q "^signature: Authenticode" "$work/info.txt"
  ! grep -q "^source revision: \(none\|unknown\)" "$work/info.txt" ||
    { echo "the .exe names no source revision"; return 1; }
}
write_note() {
  local exe=$folder/SelfExtractingPatch.exe info=$work/info.txt
  (cd "$folder" && sha256sum SelfExtractingPatch.exe >SelfExtractingPatch.exe.sha256)
  local names=$product_dir/win32/program-names.sh
  # shellcheck source=/dev/null
  source "$names"
  field() { sed -n "s/^$1: //p" "$info"; }
  local level=requireAdministrator
  case "${given[SEP_REQUIRE_ADMIN]:-ON}" in OFF | off | FALSE | false | NO | no | 0) level=asInvoker ;; esac
  local tests="tools/test.sh passed for this configuration (the tested .exe is this one before signing)"
  [ "$skip_tests" -eq 0 ] || tests="not run (--skip-tests)"
  # The exit codes as the README gives them: one table for both.
  local codes
  codes=$(awk '/^\| code \| meaning \|/ {on = 1} on && !/^\|/ {exit} on' "$root/README.md")
  [ -n "$codes" ] || { echo "no table of exit codes in README.md"; return 1; }
  local -A value=(
    [FROM]=$from [TO]=$to [DATE]=$(date -u '+%Y-%m-%d %H:%M UTC') [REVISION]=$(field "source revision")
    [EXE_NAME]=SelfExtractingPatch.exe [EXE_SIZE]=$(stat -c %s "$exe")
    [EXE_SHA256]=$(sha256sum "$exe" | cut -d' ' -f1) [DESCRIPTION]=$(field description)
    [PACKAGE_NAME]=$(basename "$package") [PACKAGE_SIZE]=$(stat -c %s "$package")
    [PACKAGE_SHA256]=$(sha256sum "$package" | cut -d' ' -f1) [PACKAGE_FILE]=$SEP_PACKAGE_FILE
    [SIGNER]=$(sed -n 's/^\s*Subject: //p' "$work/verify.log" | head -n 1)
    [SIGNING_TIME]=$(sed -n 's/^\s*Signing time: //p' "$work/verify.log" | head -n 1)
    [TIMESTAMP]=${tsa:+, time-stamped by $tsa} [EXECUTION_LEVEL]=$level [TESTS]=$tests
    [REGISTRY_KEY]=$SEP_REGISTRY_KEY [REGISTRY_VALUE]=$SEP_REGISTRY_VALUE
    [APPLICATION_EXE]=$SEP_APPLICATION_EXE [EXIT_CODES]=$codes
  )
  local note
  note=$(cat "$root/tools/release/release-note.md.in")
  for key in "${!value[@]}"; do note=${note//@$key@/${value[$key]}}; done
  if grep -o '@[A-Z0-9_]*@' <<<"$note"; then echo "the template names values that release.sh lacks"; return 1; fi
  printf '%s\n' "$note" >"$folder/RELEASE-NOTE.md"
}

echo "release: update $from -> $to, package $package, signed with $pkcs12${tsa:+, time-stamped by $tsa}"
step "build the product" build_product
if [ "$skip_tests" -eq 0 ]; then
  step "run the tests for this configuration" run_tests
  step "check that the tested .exe is the product" same_as_tested
else
  echo "release: tests skipped (--skip-tests)"
fi
step "sign" sign
step "verify the signature and the figures" verify
step "write the release note" write_note
# Not refused (the release test runs in a tree under work), but not to be missed either.
if grep -q '^source revision: .*-dirty$' "$work/info.txt"; then
  echo "release: WARNING: the tree had changes that no commit holds: the .exe names a -dirty revision" >&2
fi
mv -T "$folder" "$out"
echo "release: done: $out"
ls -l "$out" | sed 's/^/  /'
