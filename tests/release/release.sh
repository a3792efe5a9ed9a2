#!/usr/bin/env bash
# tools/release.sh end to end for the next update, 3.0.0.4 -> 3.0.0.5, around a generated package of
# 3 MB and a certificate made here: the folder is complete and nothing else; its SHA-256 file checks;
# the note's figures are the .exe's (as sep-layout info reads them) and the package's; the signature
# names the update; a second release of the same commit from another build folder gives the same
# signed file; and a release whose signing fails stops at that step and leaves no folder.
# The tests inside the release are skipped (--skip-tests): this very configuration is tested by the
# second CI run (tools/test.sh with the same settings), and a release by hand runs them.
#   release.sh SOURCE_DIR SEP_LAYOUT
set -u
src=$1 tool=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sep-release.XXXXXX")  # mode 700
trap 'rm -rf "$work"' EXIT
SEP_SIGN_PASSWORD="pw-$(openssl rand -hex 12)"
export SEP_SIGN_PASSWORD SEP_LAYOUT_TOOL=$tool
unset SOURCE_DATE_EPOCH  # the commit's time, as a release by hand takes it
fails=0
check() {  # check WHAT COMMAND...: the command must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fails=$((fails + 1)); fi
}

bash "$src/tests/release/make-package.sh" "$work/Patch-3.0.0.5.qbz" 3145728 || exit 1
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Quandelbrook Release Test" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.log" || { cat "$work/openssl.log"; exit 1; }
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
  -passout env:SEP_SIGN_PASSWORD || exit 1
rm -f "$work/key.pem"
settings=(-DSEP_FROM_VERSION=3.0.0.4 -DSEP_TO_VERSION=3.0.0.5 -DSEP_PACKAGE="$work/Patch-3.0.0.5.qbz"
  -DSEP_SIGN_PKCS12="$work/cert.p12")

SEP_BUILD_DIR=$work/one bash "$src/tools/release.sh" --skip-tests --out "$work/out" "${settings[@]}" >"$work/one.log" 2>&1
rc=$?
check "the release succeeds" test "$rc" -eq 0
[ "$rc" -eq 0 ] || { tail -40 "$work/one.log"; exit 1; }
out=$work/out exe=$work/out/SelfExtractingPatch.exe note=$work/out/RELEASE-NOTE.md
check "the folder holds the .exe, its SHA-256 and the note, and nothing else" \
  test "$(ls -A "$out" | tr '\n' ' ')" = "RELEASE-NOTE.md SelfExtractingPatch.exe SelfExtractingPatch.exe.sha256 "
check "the SHA-256 file checks" bash -c 'cd "$1" && sha256sum -c --status SelfExtractingPatch.exe.sha256' _ "$out"
check "no temporary folder is left beside it" bash -c '! ls -d "$1"/.release.* >/dev/null 2>&1' _ "$work"
check "the log names every step" grep -q "^release: \[4\] write the release note" "$work/one.log"
check "and that the tests were skipped" grep -qx "release: tests skipped (--skip-tests)" "$work/one.log"

# The figures: from the .exe itself, and from the package file.
"$tool" info "$exe" >"$work/info.txt"
field() { sed -n "s/^$1: //p" "$work/info.txt"; }
size=$(stat -c %s "$exe") sha=$(sha256sum "$exe" | cut -d' ' -f1)
psize=$(stat -c %s "$work/Patch-3.0.0.5.qbz") psha=$(sha256sum "$work/Patch-3.0.0.5.qbz" | cut -d' ' -f1)
revision=$(field "source revision")
check "the .exe is signed" grep -q "^signature: Authenticode" "$work/info.txt"
check "the .exe carries the package" grep -qx "package: $psize bytes, SHA-256 $psha" "$work/info.txt"
check "the .exe names a source revision ($revision)" bash -c '[[ "$1" =~ ^[0-9a-f]{40}(-dirty)?$ ]]' _ "$revision"
check "the note's title names the update" grep -qx "# Update für Quandelbrook 3.0.0.4 auf 3.0.0.5" "$note"
check "the note gives the .exe's size" grep -qx "| size | $size bytes |" "$note"
check "the note gives the .exe's SHA-256" grep -q "^| SHA-256 | \`$sha\`" "$note"
check "the note gives the package's size and SHA-256" \
  grep -q "^| package | \`Patch-3.0.0.5.qbz\`, $psize bytes, SHA-256 \`$psha\`, written as \`Patch_quandelbrook3_exe_3_0_0_4-3_0_0_5.qbz\` |" "$note"
check "the note gives the source revision" grep -q "^| source revision | \`$revision\` (the version resource's \"SourceRevision\"" "$note"
check "the note gives the signer" grep -q "^| signer | /CN=Quandelbrook Release Test" "$note"
check "the note gives both command lines" \
  bash -c 'grep -q "SelfExtractingPatch.exe /S /LOG=" "$1" && grep -q "SelfExtractingPatch.exe /CHECK /LOG=" "$1"' _ "$note"
check "the note gives the detection rule with the registry key" \
  grep -qF '`HKLM\SOFTWARE\Microsoft\Internet Explorer\Extensions\{350F4DA2-3886-4BB8-A1A8-D7F57B56DFFF}`' "$note"
check "the note's exit codes are the README's" \
  cmp -s <(awk '/^\| code \| meaning \|/ {on = 1} on && !/^\|/ {exit} on' "$src/README.md") \
  <(awk '/^\| code \| meaning \|/ {on = 1} on && !/^\|/ {exit} on' "$note")
check "the note leaves no placeholder" bash -c '! grep -q "@[A-Z_]*@" "$1"' _ "$note"
osslsigncode verify -CAfile "$work/cert.pem" -in "$exe" >"$work/verify.log" 2>&1
check "the signature verifies" grep -q "^Signature verification: ok" "$work/verify.log"
check "the signature's description names 3.0.0.4 -> 3.0.0.5" \
  grep -qx "\s*Text description: Update für Quandelbrook 3.0.0.4 auf 3.0.0.5" "$work/verify.log"

# The same commit released again from a build folder of its own: the same signed bytes.
SEP_BUILD_DIR=$work/two bash "$src/tools/release.sh" --skip-tests --out "$work/out-two" "${settings[@]}" \
  >"$work/two.log" 2>&1
check "a second release succeeds" test $? -eq 0
check "and gives the same signed .exe" cmp -s "$exe" "$work/out-two/SelfExtractingPatch.exe"

# A signing that fails (a wrong password): the release stops there, naming the step, with no folder.
SEP_SIGN_PASSWORD=wrong SEP_BUILD_DIR=$work/two bash "$src/tools/release.sh" --skip-tests --out "$work/out-bad" \
  "${settings[@]}" >"$work/bad.log" 2>&1
check "a release whose signing fails fails" test $? -ne 0
check "and names the step" grep -q "^release: FAILED at step [0-9]*, sign;" "$work/bad.log"
check "and leaves no folder" test ! -e "$work/out-bad"
check "nor a temporary one" bash -c '! ls -d "$1"/.release.* >/dev/null 2>&1' _ "$work"
check "the password is in no output" \
  bash -c '! grep -qrF -- "$1" "$2"/one.log "$2"/two.log "$2"/out "$2"/one' _ "$SEP_SIGN_PASSWORD" "$work"
[ "$fails" -eq 0 ]
