#!/usr/bin/env bash
# CTest's emulator for the Windows side: runs one program under the Wine session of tools/with-wine.sh.
if [ -z "${SEP_WINE_SESSION:-}" ]; then
  echo "wine-run.sh: no Wine session; run the Windows tests through tools/with-wine.sh (tools/test.sh does)" >&2
  exit 2
fi
exec wine "$@"
