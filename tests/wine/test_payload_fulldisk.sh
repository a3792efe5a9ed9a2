#!/usr/bin/env bash
# Runs the full-disk case of test_payload_win.exe on a real small filesystem: a tmpfs with a size
# limit, reached through Wine's Z: drive (the Unix root). Needs root for the mount; skipped otherwise.
#   test_payload_fulldisk.sh TEST_EXE
set -euo pipefail
exe=$1
bytes=1048576

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: not root, so no small filesystem can be mounted for the full-disk case"
  exit 77
fi
mnt=$(mktemp -d "${TMPDIR:-/tmp}/sep-fulldisk.XXXXXX")
if ! mount -t tmpfs -o "size=$bytes,mode=0777" sep-fulldisk "$mnt" 2>"$mnt.err"; then
  echo "SKIPPED: mounting a tmpfs failed ($(cat "$mnt.err")), so the full-disk case cannot run"
  rm -f "$mnt.err"
  rmdir "$mnt"
  exit 77
fi
rm -f "$mnt.err"
cleanup() {
  umount "$mnt" 2>/dev/null || umount -l "$mnt"
  rmdir "$mnt"
}
trap cleanup EXIT

SEP_FULLDISK_DIR="Z:${mnt//\//\\}" SEP_FULLDISK_BYTES=$bytes wine "$exe" --gtest_filter='PayloadFullDisk.*'
