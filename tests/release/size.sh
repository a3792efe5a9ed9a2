#!/usr/bin/env bash
# The .exe's size beyond the package it carries (file size - package size). Prints it; with LIMIT,
# fails when it is larger; with the link MAP, also fails when a part of the run time came in that
# the program must not carry.
#   size.sh EXE PACKAGE [LIMIT [MAP]]
set -eu
exe=$1 package=$2 limit=${3:-} map=${4:-}
file=$(stat -c %s "$exe")
payload=$(stat -c %s "$package")
beyond=$((file - payload))
echo "$(basename "$exe"): $file bytes, $beyond bytes ($((beyond / 1024)) KB) beyond the package of $payload bytes"
fails=0
if [ -n "$map" ]; then
  # The demangler (verbose terminate handler), iostreams, and libstdc++'s own throw helpers.
  for unwanted in cp-demangle.o vterminate.o ios_init.o functexcept.o; do
    if grep -q "($unwanted)" "$map"; then
      echo "FAIL: the link took $unwanted:"
      grep -A1 "($unwanted)" "$map" | head -4
      fails=$((fails + 1))
    fi
  done
  # The threads library of the -posix runtime: the program links against the win32 thread model.
  if grep -q "libwinpthread" "$map"; then
    echo "FAIL: the link took winpthread:"
    grep -m2 "libwinpthread" "$map"
    fails=$((fails + 1))
  fi
fi
if [ -n "$limit" ] && [ "$beyond" -gt "$limit" ]; then
  echo "FAIL: more than $limit bytes ($((limit / 1024)) KB) beyond the package"
  fails=$((fails + 1))
fi
[ "$fails" -eq 0 ]
