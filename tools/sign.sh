#!/usr/bin/env bash
# Signs a built .exe in place with Authenticode (osslsigncode), SHA-256.
#   tools/sign.sh EXE PKCS12 [TIMESTAMP_URL]
# The PKCS#12 file holds the certificate and its key. Its password comes only from the environment
# variable SEP_SIGN_PASSWORD and reaches osslsigncode through a pipe: it is on no command line, in no
# file and in no output. With TIMESTAMP_URL the signature is time-stamped by that RFC 3161 server.
set -euo pipefail
set +x
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: sign.sh EXE PKCS12 [TIMESTAMP_URL]" >&2
  exit 2
fi
exe=$1 pkcs12=$2 tsa=${3:-}
[ -f "$exe" ] || { echo "sign.sh: no file $exe" >&2; exit 1; }
[ -f "$pkcs12" ] || { echo "sign.sh: no PKCS#12 file $pkcs12" >&2; exit 1; }

args=(sign -pkcs12 "$pkcs12" -h sha256 -n "Quandelbrook 3 Update 3.0.0.4")
[ -n "$tsa" ] && args+=(-ts "$tsa")
# Beside the .exe, so that the final rename stays on one file system; removed on every path.
signed=$(mktemp "$exe.signing.XXXXXX")
trap 'rm -f "$signed"' EXIT
rm -f "$signed"  # osslsigncode refuses to write over an existing file

if [ -n "${SEP_SIGN_PASSWORD+set}" ]; then
  # printf is a shell builtin: the password never appears in a process's arguments.
  printf '%s' "$SEP_SIGN_PASSWORD" | osslsigncode "${args[@]}" -readpass - -in "$exe" -out "$signed" >/dev/null
else
  osslsigncode "${args[@]}" -in "$exe" -out "$signed" >/dev/null
fi
mv -f "$signed" "$exe"
echo "sign.sh: signed $exe${tsa:+ (time-stamped by $tsa)}"
