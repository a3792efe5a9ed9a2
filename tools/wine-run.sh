#!/usr/bin/env bash
# CTest's emulator for the Windows side: runs one program under the Wine session of tools/with-wine.sh.
#
# On a loaded machine Wine 8 has been seen to lose a program's main thread mid-run: the Unix process
# shows as a zombie while one of Wine's own threads waits on the server for good, so that the process
# never ends and CTest waits until its timeout. That is Wine's fault, not the program's: after a grace
# period the process is killed, said so, and the program run once more from the start. Any other
# outcome, a failure included, is the program's own and is never run again.
if [ -z "${SEP_WINE_SESSION:-}" ]; then
  echo "wine-run.sh: no Wine session; run the Windows tests through tools/with-wine.sh (tools/test.sh does)" >&2
  exit 2
fi
out=$(mktemp "$SEP_WINE_SESSION/wine-run.XXXXXX")
trap 'rm -f "$out"' EXIT

# Runs the program and gives its exit code; sets lost when Wine lost it as above.
lost=0
run_once() {
  lost=0
  wine "$@" >"$out" 2>&1 &
  local pid=$! lost_since="" state threads
  while kill -0 "$pid" 2>/dev/null; do
    state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
    threads=$(ls "/proc/$pid/task" 2>/dev/null | wc -l)
    # A zombie without other threads has ended for real: wait takes it.
    [ "$state" = Z ] && [ "$threads" -le 1 ] && break
    if [ "$state" = Z ]; then
      [ -n "$lost_since" ] || lost_since=$SECONDS
      if [ $((SECONDS - lost_since)) -ge 10 ]; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        lost=1
        return 1
      fi
    else
      lost_since=""
    fi
    sleep 0.2
  done
  wait "$pid"
}

run_once "$@"
rc=$?
if [ "$lost" -eq 1 ]; then
  cat "$out"
  echo "wine-run.sh: Wine lost the program's main thread and never ended its process; killed it, running it again" >&2
  run_once "$@"
  rc=$?
  [ "$lost" -eq 0 ] || echo "wine-run.sh: Wine lost it again" >&2
fi
cat "$out"
exit "$rc"
