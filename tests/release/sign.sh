#!/usr/bin/env bash
# Signing end to end, for the build's own package and versions: a throwaway self-signed code-signing
# certificate, made here and packed as PKCS#12 under a password from the environment; a product build
# (tools/build.sh --product) with SEP_SIGN_PKCS12 and SOURCE_DATE_EPOCH in a build folder of its own;
# then the signature is verified, names the update's versions and the fixed signing time, signing the
# unsigned bytes again gives the same file, the signed file still carries the package, a changed byte
# breaks the signature, a wrong password signs nothing, the password appears in no output, log or
# cache, and the next build in the same folder without SEP_SIGN_PKCS12 is the unsigned program.
# No key or certificate outlives the test.
#   sign.sh SOURCE_DIR SEP_LAYOUT PACKAGE FROM_VERSION TO_VERSION
set -u
src=$1 tool=$2 package=$3 from=$4 to=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-sign.XXXXXX")  # mode 700
trap 'rm -rf "$work"' EXIT
SEP_SIGN_PASSWORD="pw-$(openssl rand -hex 12)"
export SEP_SIGN_PASSWORD
readonly epoch=1766102400  # 2025-12-19 00:00:00 UTC
run() {
  fails=0
  check() {  # check WHAT COMMAND...: the command must succeed
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fails=$((fails + 1)); fi
  }

  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Quandelbrook Test Signing" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.log" || { cat "$work/openssl.log"; return 1; }
  openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
    -passout env:SEP_SIGN_PASSWORD || return 1
  rm -f "$work/key.pem"

  # Verbose, so that every command the build runs is in the log that is searched below.
  local settings=(-DSEP_PACKAGE="$package" -DSEP_FROM_VERSION="$from" -DSEP_TO_VERSION="$to")
  SEP_LAYOUT_TOOL=$tool SEP_BUILD_DIR=$work/build SOURCE_DATE_EPOCH=$epoch VERBOSE=1 bash "$src/tools/build.sh" --product \
    "${settings[@]}" -DSEP_SIGN_PKCS12="$work/cert.p12" >"$work/build.log" 2>&1
  local built=$?
  check "the build with SEP_SIGN_PKCS12 succeeds" test "$built" -eq 0
  [ "$built" -eq 0 ] || { tail -30 "$work/build.log"; return 1; }
  local exe=$work/build/win32/SelfExtractingPatch.exe
  check "the build says that it signs" grep -q "^build: signing on, with $work/cert.p12" "$work/build.log"
  check "the build signed the program" grep -q "sign.sh: signed $exe" "$work/build.log"
  # The package check of the unsigned file comes first, then the signing, then the size.
  local checked signed sized
  checked=$(grep -n -m1 "^Checking that SelfExtractingPatch carries" "$work/build.log" | cut -d: -f1)
  signed=$(grep -n -m1 "^sign.sh: signed" "$work/build.log" | cut -d: -f1)
  sized=$(grep -n -m1 "^SelfExtractingPatch.exe: .* beyond the package" "$work/build.log" | cut -d: -f1)
  check "package check, signing and size report come in this order" \
    test -n "$checked" -a -n "$signed" -a -n "$sized" -a "${checked:-0}" -lt "${signed:-0}" -a "${signed:-0}" -lt "${sized:-0}"

  osslsigncode verify -CAfile "$work/cert.pem" -in "$exe" >"$work/verify.log" 2>&1
  check "osslsigncode verifies the signature against the test certificate" test $? -eq 0
  check "the signature is there and valid" grep -q "^Signature verification: ok" "$work/verify.log"
  local current calculated
  current=$(sed -n 's/^Current message digest *: *//p' "$work/verify.log")
  calculated=$(sed -n 's/^Calculated message digest *: *//p' "$work/verify.log")
  check "the signed digest is the file's digest" test -n "$current" -a "$current" = "$calculated"
  check "the signer is the test certificate" grep -q "Subject: /CN=Quandelbrook Test Signing" "$work/verify.log"
  check "the description names the update from $from to $to" \
    grep -qx "\s*Text description: Update für Quandelbrook $from auf $to" "$work/verify.log"
  check "the signing time is SOURCE_DATE_EPOCH's" \
    grep -qx "\s*Signing time: $(LC_ALL=C TZ=UTC date -d "@$epoch" '+%b %e %H:%M:%S %Y') GMT" "$work/verify.log"

  # Reproducible up to the signature, and with SOURCE_DATE_EPOCH the signature too: the bytes without
  # it, signed again, give the same file.
  osslsigncode remove-signature -in "$exe" -out "$work/unsigned.exe" >/dev/null 2>&1
  check "the signature can be removed" test -s "$work/unsigned.exe"
  cp "$work/unsigned.exe" "$work/resigned.exe"
  SOURCE_DATE_EPOCH=$epoch bash "$src/tools/sign.sh" "$work/resigned.exe" "$work/cert.p12" "$from" "$to" >/dev/null
  check "signing the same bytes again with the same SOURCE_DATE_EPOCH gives the same file" cmp -s "$exe" "$work/resigned.exe"
  check "the signed program still carries the package" "$tool" verify "$exe" "$package"

  # One byte changed in the middle of the file, inside the package: the signature no longer holds.
  cp "$exe" "$work/changed.exe"
  local at=$(($(stat -c %s "$exe") / 2)) byte
  byte=$(od -An -tu1 -j "$at" -N1 "$exe" | tr -d ' ')
  printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$work/changed.exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
  check "the changed copy differs" bash -c '! cmp -s "$1" "$2"' _ "$exe" "$work/changed.exe"
  check "a changed byte fails verification" \
    bash -c '! osslsigncode verify -CAfile "$1" -in "$2" >/dev/null 2>&1' _ "$work/cert.pem" "$work/changed.exe"

  # A wrong password: the file stays as it was and nothing is left beside it.
  cp "$exe" "$work/again.exe"
  SEP_SIGN_PASSWORD=wrong bash "$src/tools/sign.sh" "$work/again.exe" "$work/cert.p12" "$from" "$to" \
    >"$work/wrong.log" 2>&1
  check "a wrong password fails" test $? -ne 0
  check "as osslsigncode's failure, not as a wrong call" bash -c '! grep -q "^usage:" "$1"' _ "$work/wrong.log"
  check "a failed signing leaves the file unchanged" cmp -s "$exe" "$work/again.exe"
  check "a failed signing leaves no temporary file" bash -c '! ls "$1".signing.* >/dev/null 2>&1' _ "$work/again.exe"

  # The password itself: in no log, no cache, no file of the build folder.
  check "the password is in no build output" bash -c '! grep -qF -- "$1" "$2"' _ "$SEP_SIGN_PASSWORD" "$work/build.log"
  check "the password is in no file of the build folder" \
    bash -c '! grep -rqF -- "$1" "$2"' _ "$SEP_SIGN_PASSWORD" "$work/build"
  check "the password is in no output of osslsigncode" \
    bash -c '! grep -qF -- "$1" "$2" "$3"' _ "$SEP_SIGN_PASSWORD" "$work/verify.log" "$work/wrong.log"

  # The next build in the same folder, without SEP_SIGN_PKCS12: the unsigned program, not the last one.
  SEP_LAYOUT_TOOL=$tool SEP_BUILD_DIR=$work/build bash "$src/tools/build.sh" --product "${settings[@]}" >"$work/unsigned.log" 2>&1
  check "the build without SEP_SIGN_PKCS12 succeeds" test $? -eq 0
  check "and says that it does not sign" grep -qx "build: signing off" "$work/unsigned.log"
  check "and signs nothing" bash -c '! grep -q "sign.sh" "$1"' _ "$work/unsigned.log"
  check "its .exe is the signed one without its signature" cmp -s "$exe" "$work/unsigned.exe"
  check "which osslsigncode finds unsigned" bash -c '! osslsigncode verify -in "$1" >/dev/null 2>&1' _ "$exe"
  [ "$fails" -eq 0 ]
}

run >"$work/test.log" 2>&1
rc=$?
if grep -qF -- "$SEP_SIGN_PASSWORD" "$work/test.log"; then
  echo "FAIL: the password appeared in the test's own output (not shown)"
  rc=1
fi
cat "$work/test.log"
exit "$rc"
