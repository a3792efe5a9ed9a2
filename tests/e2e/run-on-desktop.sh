#!/usr/bin/env bash
# Runs one end-to-end test program on a Wine desktop of its own, inside the session of
# tools/with-wine.sh, so that its keys and foreground window are its own whatever the other tests show.
#   run-on-desktop.sh [--drive] NAME PROGRAM.exe [ARG...]
# With --drive, a free drive letter is mapped to a fresh folder for the run and given as --drive=X:.
# The desktop's explorer starts the program and drops its exit code, so the verdict is read from the
# GoogleTest XML that the program writes at its end.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
drive=0
[ "${1:-}" = --drive ] && { drive=1; shift; }
name=$1 exe=$2
shift 2
[ -n "${SEP_WINE_SESSION:-}" ] || { echo "$name: no Wine session; run it through tools/with-wine.sh" >&2; exit 2; }
[ -f "$exe" ] || { echo "$name: no test program at $exe" >&2; exit 2; }
work=$(mktemp -d "$SEP_WINE_SESSION/e2e-$name.XXXXXX")
links=()
trap 'rm -f "${links[@]}"; rm -rf "$work"' EXIT
extra=()
if [ "$drive" -eq 1 ]; then
  mkdir -p "$work/drive"
  for letter in m n o p q r s t u v w x y; do
    if ln -s "$work/drive" "$WINEPREFIX/dosdevices/$letter:" 2>/dev/null; then
      links+=("$WINEPREFIX/dosdevices/$letter:")
      extra+=("--drive=${letter^^}:")
      break
    fi
  done
  [ "${#links[@]}" -eq 1 ] || { echo "$name: no free drive letter" >&2; exit 1; }
fi
xml=$work/result.xml
# winepath is a Wine program of its own and, on a loaded machine, has been seen to print nothing; both
# paths lie outside the prefix's drive_c, where Wine's Z: drive is the Unix root.
mapfile -t dos < <(winepath -w "$exe" "$xml" 2>/dev/null)
if [ "${#dos[@]}" -ne 2 ]; then
  dos=("Z:${exe//\//\\}" "Z:${xml//\//\\}")
fi
. "$here/../../tools/wine-server.sh"

# One run on its own desktop; 0 passed, 1 failed, 3 the wineserver was lost (tools/wine-server.sh).
attempt() {
  rm -f "$xml"
  local server
  server=$(wine_server_ensure) || { echo "$name: no wineserver could be started" >&2; return 1; }
  wine explorer "/desktop=e2e-$name-$$,1024x768" "${dos[0]}" "--gtest_output=xml:${dos[1]}" "${extra[@]}" "$@" \
    </dev/null >"$work/log" 2>&1 &
  local explorer=$!
  # The XML is complete once its last line is written; explorer may outlive the program by a second. The
  # program's own waits have deadlines; this one is the backstop for a program that never starts.
  local limit=$((SECONDS + ${SEP_E2E_DEADLINE:-160}))
  until grep -q '</testsuites>' "$xml" 2>/dev/null; do
    if ! wine_server_alive "$server"; then
      kill -KILL "$explorer" 2>/dev/null
      cat "$work/log"
      return 3
    fi
    if ! kill -0 "$explorer" 2>/dev/null || [ "$SECONDS" -ge "$limit" ]; then
      grep -q '</testsuites>' "$xml" 2>/dev/null && break
      cat "$work/log"
      grep -q '^wineserver crashed' "$work/log" && return 3
      echo "$name: the test program gave no result (it ended, or did not finish within the deadline)" >&2
      return 1
    fi
    sleep 0.1
  done
  # The program writes the rest of its output as it ends, after the XML; its desktop goes soon after.
  for _ in $(seq 50); do
    kill -0 "$explorer" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/log"
  grep -q '<testsuites tests="[1-9][0-9]*" failures="0" disabled="[0-9]*" errors="0"' "$xml"
}

attempt "$@"
rc=$?
if [ "$rc" -eq 3 ]; then
  # The run proves nothing either way: once more from the start, on a new server.
  echo "$name: Wine lost the wineserver while the test program ran; running it again" >&2
  attempt "$@"
  rc=$?
  [ "$rc" -ne 3 ] || echo "$name: Wine lost the wineserver again" >&2
fi
[ "$rc" -eq 0 ]
