#!/usr/bin/env bash
# Signs a built .exe in place with Authenticode (osslsigncode), SHA-256.
#   tools/sign.sh EXE PKCS12 FROM_VERSION TO_VERSION [TIMESTAMP_URL]
# The PKCS#12 file holds the certificate and its key. Its password comes only from the environment
# variable SEP_SIGN_PASSWORD and reaches osslsigncode through a pipe: it is on no command line, in no
# file and in no output. The signature's description is the version resource's FileDescription,
# "Update für Quandelbrook FROM auf TO": Windows shows it as the program's name when it asks for
# elevation. With TIMESTAMP_URL the signature is time-stamped by that RFC 3161 server. With
# SOURCE_DATE_EPOCH set (seconds since 1970), the signing time is that instant instead of now, so that
# the same .exe signed twice with the same certificate gives the same bytes (a time stamp from a
# server still differs).
set -euo pipefail
set +x
usage="usage: sign.sh EXE PKCS12 FROM_VERSION TO_VERSION [TIMESTAMP_URL]"
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  echo "$usage"
  exit 0
fi
if [ $# -lt 4 ] || [ $# -gt 5 ]; then
  echo "$usage" >&2
  exit 2
fi
exe=$1 pkcs12=$2 from=$3 to=$4 tsa=${5:-}
[ -f "$exe" ] || { echo "sign.sh: no file $exe" >&2; exit 1; }
[ -f "$pkcs12" ] || { echo "sign.sh: no PKCS#12 file $pkcs12" >&2; exit 1; }
version='^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$'
[[ "$from" =~ $version && "$to" =~ $version ]] ||
  { echo "sign.sh: the versions must be four dot-separated numbers, not '$from' and '$to'" >&2; exit 2; }

# UTF-8 here; osslsigncode stores the description as the signature's Unicode string.
args=(sign -pkcs12 "$pkcs12" -h sha256 -n "Update für Quandelbrook $from auf $to")
[ -n "$tsa" ] && args+=(-ts "$tsa")
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  [[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] || { echo "sign.sh: SOURCE_DATE_EPOCH must be a number of seconds" >&2; exit 2; }
  args+=(-time "$SOURCE_DATE_EPOCH")
fi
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
echo "sign.sh: signed $exe${tsa:+ (time-stamped by $tsa)}${SOURCE_DATE_EPOCH:+ (signing time $SOURCE_DATE_EPOCH)}"
