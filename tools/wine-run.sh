#!/usr/bin/env bash
# CTest's emulator for the Windows side: runs one program under the Wine session of tools/with-wine.sh.
#
# Two failures of Wine 8 under load are not the program's, and each leaves a process that never ends,
# so that CTest would wait until its timeout:
# - the program's main thread is lost: the Unix process shows as a zombie while one of Wine's own
#   threads waits on the server for good;
# - the wineserver itself is lost (tools/wine-server.sh).
# Either way the process is killed, said so, and the program run once more from the start. Any other
# outcome, a failure included, is the program's own and is never run again.
if [ -z "${SEP_WINE_SESSION:-}" ]; then
  echo "wine-run.sh: no Wine session; run the Windows tests through tools/with-wine.sh (tools/test.sh does)" >&2
  exit 2
fi
. "$(dirname "$0")/wine-server.sh"
out=$(mktemp "$SEP_WINE_SESSION/wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT

# Runs the program and gives its exit code; sets lost to what Wine lost, if it lost anything.
lost=""
run_once() {
  lost=""
  local server
  server=$(wine_server_ensure) || { echo "wine-run.sh: no wineserver could be started" >&2; return 1; }
  wine "$@" >"$out" 2>&1 &
  local pid=$! lost_since="" state threads
  while kill -0 "$pid" 2>/dev/null; do
    if ! wine_server_alive "$server"; then
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      lost="the wineserver"
      return 1
    fi
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
    threads=$(ls "/proc/$pid/task" 2>/dev/null | wc -l)
    # A zombie without other threads has ended for real: wait takes it.
    [ "$state" = Z ] && [ "$threads" -le 1 ] && break
    if [ "$state" = Z ]; then
      [ -n "$lost_since" ] || lost_since=$SECONDS
      if [ $((SECONDS - lost_since)) -ge 10 ]; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        lost="the program's main thread"
        return 1
      fi
    else
      lost_since=""
    fi
    sleep 0.2
  done
  wait "$pid"
  local rc=$?
  # A program that starts while the server goes down ends at once with Wine's own word for it.
  if [ "$rc" -ne 0 ] && grep -q '^wineserver crashed' "$out"; then
    lost="the wineserver"
  fi
  return "$rc"
}

run_once "$@"
rc=$?
if [ -n "$lost" ]; then
  cat "$out"
  echo "wine-run.sh: Wine lost $lost while the program ran; killed it, running it again" >&2
  run_once "$@"
  rc=$?
  [ -z "$lost" ] || echo "wine-run.sh: Wine lost $lost again" >&2
fi
cat "$out"
exit "$rc"
