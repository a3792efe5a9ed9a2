#!/usr/bin/env bash
# Runs a command with a small filesystem of its own: a tmpfs with a size limit, reached through Wine's
# Z: drive (the Unix root), given to the command as --fulldisk=Z:\... after its other arguments. Needs
# root for the mount; skipped otherwise.
#   fulldisk.sh COMMAND...
set -uo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: not root, so no small filesystem can be mounted for the full-disk case"
  exit 77
fi
mnt=$(mktemp -d "${TMPDIR:-/tmp}/sep-e2e-fulldisk.XXXXXX")
if ! mount -t tmpfs -o "size=4m,mode=0777" sep-e2e-fulldisk "$mnt" 2>"$mnt.err"; then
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
"$@" "--fulldisk=Z:${mnt//\//\\}"
