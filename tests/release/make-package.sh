#!/usr/bin/env bash
# A stand-in for an engineer's own package: SIZE bytes that do not compress, the same bytes on every
# run (AES-CTR of zeros under a fixed key), so that builds around it stay comparable.
#   make-package.sh OUT SIZE
set -euo pipefail
out=$1 size=$2
openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 \
  -in /dev/zero 2>/dev/null | head -c "$size" >"$out" || true  # openssl ends on the closed pipe
[ "$(stat -c %s "$out")" -eq "$size" ]
