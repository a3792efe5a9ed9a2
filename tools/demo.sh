#!/usr/bin/env bash
# The demo: builds the program and runs a whole update against a demo installation of Quandelbrook 3
# in a throwaway Wine session.
#   tools/demo.sh [--headless] [--update-docs]
# The installation is set up as the application's installer would leave it: the registry value "Exec"
# naming C:\Program Files\Quandelbrook 3\Quandelbrook3.exe, and in that folder a stand-in
# Quandelbrook3.exe and a demo QBExeExchange.exe that checks the package it finds beside it against
# the size and SHA-256 that the built .exe carries, and writes its verdict there.
# With a display (DISPLAY set, CI not "true", no --headless) the program comes up on it and you press
# "Update ausführen" and "Schließen" yourself. Without one the demo drives the run itself under Xvfb,
# saves screenshots of the window before and after the run (into build/demo/, or with --update-docs
# into docs/ for the README), and prints the log. Either way it prints the exchanger's verdict and
# exits non-zero unless that is "package complete".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SEP_BUILD_DIR:-$root/build}

readonly install_win='C:\Program Files\Quandelbrook 3'
readonly install_rel='Program Files/Quandelbrook 3'
readonly reg_key='HKLM\SOFTWARE\Microsoft\Internet Explorer\Extensions\{350F4DA2-3886-4BB8-A1A8-D7F57B56DFFF}'

# ---- Inside the Wine session (tools/with-wine.sh runs this script again) ---------------------------
if [ "${1:-}" = --inside ]; then
  set +e
  demo=$WINEPREFIX/drive_c/$install_rel
  mkdir -p "$demo"
  cp "$DEMO_EXCHANGER" "$demo/QBExeExchange.exe"
  cp "$DEMO_APP" "$demo/Quandelbrook3.exe"
  printf 'size=%s\r\nsha256=%s\r\n' "$DEMO_SIZE" "$DEMO_SHA" >"$demo/demo-expected.txt"
  wine reg add "$reg_key" /v Exec /t REG_SZ /d "$install_win\\Quandelbrook3.exe" /f >/dev/null 2>&1

  if [ "$DEMO_MODE" = interactive ]; then
    # It comes up inside the session's Wine desktop, a window of 1024 x 768 on your display.
    echo "demo: the program is on your display: press \"Update ausführen\", then \"Schließen\"."
    wine "$DEMO_PROGRAM" </dev/null >"$SEP_WINE_SESSION/program.log" 2>&1 || true
  else
    # Driven from outside as a user would do it, on a Wine desktop of its own (tests/demo/demo_run.cpp).
    bash "$root/tests/e2e/run-on-desktop.sh" demo "$DEMO_RUN" --program="$DEMO_PROGRAM" \
      --install="$install_win" --shots="$DEMO_SHOTS" >"$SEP_WINE_SESSION/demo-run.log" 2>&1 ||
      { sed 's/^/  | /' "$SEP_WINE_SESSION/demo-run.log"; echo "demo: the driven run failed" >&2; }
    echo "demo: the log after the run:"
    iconv -f WINDOWS-1252 -t UTF-8 "$DEMO_SHOTS/demo-log.txt" 2>/dev/null | tr -d '\r' | sed 's/^/  | /'
    echo
    echo "demo: the button now reads: $(iconv -f WINDOWS-1252 -t UTF-8 "$DEMO_SHOTS/demo-button.txt" 2>/dev/null)"
    echo "demo: the program ended with exit code $(cat "$DEMO_SHOTS/demo-exit.txt" 2>/dev/null)"
    rm -f "$DEMO_SHOTS/demo-log.txt" "$DEMO_SHOTS/demo-button.txt" "$DEMO_SHOTS/demo-exit.txt"
    # PNG without the time stamps that ImageMagick writes, so that the same picture gives the same file.
    for shot in window-before window-after; do
      [ -f "$DEMO_SHOTS/$shot.bmp" ] && convert "$DEMO_SHOTS/$shot.bmp" -strip "$DEMO_SHOTS/$shot.png" &&
        rm -f "$DEMO_SHOTS/$shot.bmp"
    done
    echo "demo: screenshots: $DEMO_SHOTS/window-before.png, $DEMO_SHOTS/window-after.png"
  fi
  verdict=$(tr -d '\r' <"$demo/demo-verdict.txt" 2>/dev/null | head -n 1)
  echo "demo: the exchanger's verdict: ${verdict:-none (the update was not run)}"
  [ "$verdict" = "package complete" ]
  exit
fi

# ---- Outside --------------------------------------------------------------------------------------
headless=0
docs=0
for arg in "$@"; do
  case "$arg" in
    --headless) headless=1 ;;
    --update-docs) docs=1 ;;
    *) echo "usage: tools/demo.sh [--headless] [--update-docs]" >&2; exit 2 ;;
  esac
done
if [ "$headless" -eq 0 ] && [ -n "${DISPLAY:-}" ] && [ "${CI:-}" != true ]; then
  mode=interactive
else
  mode=headless
fi

bash "$root/tools/install-deps.sh"
mkdir -p "$build"
echo "demo: building into $build (log: $build/demo-build.log)..."
if ! SEP_BUILD_DIR=$build bash "$root/tools/build.sh" >"$build/demo-build.log" 2>&1; then
  tail -n 40 "$build/demo-build.log" >&2
  echo "demo: the build failed" >&2
  exit 1
fi
grep -h '^SelfExtractingPatch.exe: ' "$build/demo-build.log" | sed 's/^/demo: /' || true

program=$build/win32/SelfExtractingPatch.exe
package=$(sed -n 's/^SEP_PACKAGE:[A-Z]*=//p' "$build/win32/CMakeCache.txt")
# What the build embedded, read back from the .exe: "package: N bytes, SHA-256 X".
figures=$("$build/host/sep-layout" verify "$program" "$package")
echo "demo: $program carries the $figures"
read -r size sha < <(sed -n 's/^package: \([0-9]*\) bytes, SHA-256 \([0-9a-f]*\)$/\1 \2/p' <<<"$figures")
[ -n "${size:-}" ] && [ -n "${sha:-}" ] || { echo "demo: cannot read the figures: $figures" >&2; exit 1; }

if [ "$docs" -eq 1 ]; then shots=$root/docs; else shots=$build/demo; fi
mkdir -p "$shots"

export DEMO_MODE=$mode DEMO_SIZE=$size DEMO_SHA=$sha DEMO_PROGRAM=$program DEMO_SHOTS=$shots
export DEMO_RUN=$build/win32/sep-demo-run.exe
export DEMO_EXCHANGER=$build/win32/sep-demo-exchanger.exe DEMO_APP=$build/win32/sep-demo-quandelbrook3.exe
if [ "$mode" = interactive ]; then
  session_env=(SEP_USE_DISPLAY=1)
else
  session_env=(SEP_KEEPALIVE="$build/win32/sep-keepalive.exe")
fi
echo "demo: setting up a throwaway Wine session ($mode)..."
env "${session_env[@]}" bash "$root/tools/with-wine.sh" bash "$root/tools/demo.sh" --inside
