# Shared part of the update and lookup flows (tests/e2e/update_*.sh, lookup_*.sh), on top of lib.sh.
# The expected texts are spelled out here as printf formats of Windows-1252 bytes and compared byte
# for byte with what the driver read, unescaped.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

readonly LOG_STARTED='Update gestartet...'
readonly LOG_EXTRACTED='Dateien extrahiert...'
readonly LOG_EXCHANGE='ExeExchange gestartet...'
readonly LOG_FINISHED='Fertig! Quandelbrook 3 sollte jetzt gestartet werden. Sie k\xf6nnen dieses Fenster jetzt schlie\xdfen.'
# The log of one run that succeeded: the closing message stands behind an empty line.
readonly LOG_RUN_OK="$LOG_STARTED\\r\\n$LOG_EXTRACTED\\r\\n$LOG_EXCHANGE\\r\\n\\r\\n$LOG_FINISHED"
readonly CAPTION_RUN='Update ausf\xfchren'
readonly CAPTION_CLOSE='Schlie\xdfen'

# Bytes as the driver escapes them, for messages.
escape_bytes() {
  LC_ALL=C od -An -v -tu1 | LC_ALL=C awk '
    { for (i = 1; i <= NF; i++) {
        c = $i + 0
        if (c == 92) printf "\\\\"; else if (c == 13) printf "\\r"; else if (c == 10) printf "\\n";
        else if (c == 9) printf "\\t"; else if (c < 32 || c > 126) printf "\\x%02X", c;
        else printf "%c", c } }'
}

# unescape KEY FILE: the last reported KEY as the bytes the program had; false if it was not reported.
unescape() {
  local got
  got=$(value "$1") || return 1
  printf '%b' "$got" >"$2"
}

# expect_bytes KEY FORMAT [ARG...]: the last reported KEY is, byte for byte, printf FORMAT ARG...
expect_bytes() {
  local key=$1
  shift
  # shellcheck disable=SC2059
  printf "$@" >"$E2E_TMP/want.bin"
  expect_file_bytes "$key" "$E2E_TMP/want.bin"
}

# expect_file_bytes KEY FILE: the last reported KEY is, byte for byte, the content of FILE.
expect_file_bytes() {
  local key=$1 want=$2 got=$E2E_TMP/got.bin
  if ! unescape "$key" "$got"; then
    fail "$key: not reported (wanted '$(escape_bytes <"$want")')"
  elif ! cmp -s "$got" "$want"; then
    fail "$key: got '$(escape_bytes <"$got")', wanted '$(escape_bytes <"$want")'"
  fi
}

# trimmed_text FILE: FILE holds a text that is not empty and begins and ends with a character above
# code 32 (the form of a system text in the messages; its wording is Wine's own).
trimmed_text() {
  local bytes
  bytes=($(LC_ALL=C od -An -v -tu1 "$1"))
  [ "${#bytes[@]}" -gt 0 ] && [ "${bytes[0]}" -gt 32 ] && [ "${bytes[-1]}" -gt 32 ]
}

# record_field DIR KEY: one line of the stand-in exchanger's record in DIR (as the tool wrote it).
record_field() {
  sed -n "s/^$2=//p" "$1/exchanger-record.txt" 2>/dev/null | head -n 1
}

# install_dir NAME [CONFIG]: a folder $E2E_TMP/NAME with the stand-in exchanger as the exchanger
# (CONFIG, e.g. "sleep_ms=0 exit=3", as its config; no tool at all with CONFIG "none"); sets INST and
# INST_DOS.
install_dir() {
  INST=$E2E_TMP/$1
  mkdir -p "$INST"
  INST_DOS=$(dos_path "$INST")
  if [ "${2:-}" != none ]; then
    cp "$E2E_STANDIN" "$INST/$SEP_EXCHANGER_FILE"
    printf '%s\n' "${2:-sleep_ms=0 exit=0}" >"$INST/exchanger-config.txt"
  fi
}

# register_install: the registry value as the application's installer writes it, for INST_DOS;
# removed when the test ends.
register_install() {
  on_exit lookup_clear
  lookup_set REG_SZ "$INST_DOS\\Quandelbrook3.exe"
}

# expect_package FILE: FILE holds exactly the package that the program carries.
expect_package() {
  if [ ! -f "$1" ]; then
    fail "no package file at $1"
  elif ! cmp -s "$1" "$E2E_PACKAGE"; then
    fail "$1 differs from the package $E2E_PACKAGE"
  fi
}

# flow_init DRIVER PROGRAM SHOT-DIR STANDIN PACKAGE
flow_init() {
  e2e_init "$1" "$2" "$3"
  E2E_STANDIN=$4
  E2E_PACKAGE=$5
  [ -f "$E2E_STANDIN" ] || { echo "$E2E_NAME: no stand-in exchanger at $E2E_STANDIN" >&2; exit 2; }
  [ -f "$E2E_PACKAGE" ] || { echo "$E2E_NAME: no package at $E2E_PACKAGE" >&2; exit 2; }
  PACKAGE_SIZE=$(stat -c %s "$E2E_PACKAGE")
  PACKAGE_SHA=$(sha256sum "$E2E_PACKAGE" | cut -d' ' -f1)
}
