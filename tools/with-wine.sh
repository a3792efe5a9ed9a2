#!/usr/bin/env bash
# Runs a command inside a throwaway Wine session: a fresh 32-bit prefix, a persistent wineserver,
# a private Xvfb display with a Wine virtual desktop (no window manager, so no 2-second waits on hide),
# German system texts. Everything is torn down afterwards; nothing is killed by name.
#   tools/with-wine.sh [--keep-prefix DIR] [--dpi N] COMMAND...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

prefix_dir=""
dpi=""
while [ $# -gt 0 ]; do
  case "$1" in
    --keep-prefix) prefix_dir=$2; shift 2 ;;
    --dpi) dpi=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: with-wine.sh [--keep-prefix DIR] [--dpi N] COMMAND..." >&2; exit 2; }

# Wine makes a file's DACL from its Unix mode, and an elevated run refuses an installation that Everyone
# may change: what the tests create is 0755 whatever umask the caller had (the tests that want 0777 set
# it themselves).
umask 022
session=$(mktemp -d "${TMPDIR:-/tmp}/sep-wine.XXXXXX")
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=;mshtml="
{ export LC_ALL=de_DE.UTF-8; } 2>/dev/null  # German system texts from Wine
export WINEPREFIX=${prefix_dir:-$session/prefix}
export SEP_WINE_SESSION=$session

xvfb_pid=""
keep_pid=""
cleanup() {
  set +e
  [ -n "$keep_pid" ] && kill "$keep_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$session"
}
trap cleanup EXIT INT TERM

if [ -z "${SEP_USE_DISPLAY:-}" ]; then
  exec 3>"$session/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$session/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$session/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$session/display")"
fi

first_boot=0
[ -f "$WINEPREFIX/system.reg" ] || first_boot=1
mkdir -p "$WINEPREFIX"
# Each step has a deadline, and a wineserver lost under load (tools/wine-server.sh) ends it at once: a
# set-up that fails is done once more, from an empty prefix when it was a first boot.
. "$here/wine-server.sh"
setup() {
  local step=(wine_server_watch 60)
  if [ "$first_boot" -eq 1 ]; then
    wine_server_watch 180 wineboot -i >/dev/null 2>&1 || return 1
    "${step[@]}" wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 || return 1
    "${step[@]}" wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1 ||
      return 1
    # A program that crashes ends at once with its exception code instead of waiting on Wine's dialog.
    "${step[@]}" wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      >/dev/null 2>&1 || return 1
    # Debian's fonts-wine is not on this Wine's font path: without a copy, MS Sans Serif and Tahoma
    # fall back to a wider face and texts sized for them are clipped.
    if [ -d /usr/share/wine/fonts ]; then
      cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    fi
  fi
  if [ -n "$dpi" ]; then
    "${step[@]}" wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
      >/dev/null 2>&1 || return 1
  fi
  if [ "$first_boot" -eq 1 ] || [ -n "$dpi" ]; then
    # wineboot started explorer before the desktop keys existed: without a restart every window would
    # wait 2 s for a window manager when it is destroyed, and a new LogPixels would not be seen.
    wineserver -k 2>/dev/null || true
    timeout 20 wineserver -w 2>/dev/null || true
  fi
  wine_server_ensure >/dev/null
}
if ! setup; then
  echo "with-wine.sh: setting up the Wine session failed; once more on a new server" >&2
  wineserver -k 2>/dev/null || true
  timeout 20 wineserver -w 2>/dev/null || true
  if [ "$first_boot" -eq 1 ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
  fi
  setup || { echo "with-wine.sh: setting up the Wine session failed again" >&2; exit 1; }
fi

# Keeps the virtual desktop alive between the short GUI programs of a test run.
if [ -n "${SEP_KEEPALIVE:-}" ] && [ -f "$SEP_KEEPALIVE" ]; then
  ready_dos=$(winepath -w "$session/keepalive.ready" 2>/dev/null)
  wine "$SEP_KEEPALIVE" "$ready_dos" </dev/null >/dev/null 2>&1 &
  keep_pid=$!
  for _ in $(seq 200); do [ -e "$session/keepalive.ready" ] && break; sleep 0.05; done
fi

set +e
"$@"
rc=$?
exit $rc
