# The session's wineserver, for the runners of the Windows tests (sourced; needs WINEPREFIX).
#
# Wine 8's server has been seen to end mid-run (on a request it could not serve: tests/wine/OwnHandles.h
# tells which). Every process of the prefix then waits for good, the test's own deadlines included, and
# a new wine process starts a new server. A runner takes the server's pid before it starts a program
# and watches it: a server gone means that the run proves nothing either way, so the runner ends it and
# may run it once more on a new server.

# The server's folder is named after the prefix's device and inode, and the server works in it.
wine_server_name() {
  local dev ino
  read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX") || return 1
  printf 'server-%x-%x' "$dev" "$ino"
}

# Whether the process is there and has not ended (a server that crashed may linger as a zombie).
wine_server_alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ] && [ "$state" != X ]
}

# Prints the pid of the prefix's wineserver; fails when none runs. The server is the one that leads
# its own session: a server that is starting works in the same folder for a moment before it leaves
# its caller's session and its first process ends.
wine_server_pid() {
  local name pid stat
  name=$(wine_server_name) || return 1
  for pid in $(pgrep '^wineserver'); do
    [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$name" ] || continue
    read -r -a stat <"/proc/$pid/stat" 2>/dev/null || continue
    # The name in field 2 has no spaces: field 6 is the session.
    if [ "${stat[5]}" = "$pid" ] && wine_server_alive "$pid"; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

# Prints the pid of the prefix's wineserver, starting a persistent one first when none runs (as
# tools/with-wine.sh does; a server that a program starts itself would end with its last process).
wine_server_ensure() {
  wine_server_pid && return 0
  wineserver -p >/dev/null 2>&1  # 2: another runner started it first
  local _
  for _ in $(seq 50); do
    wine_server_pid && return 0
    sleep 0.1
  done
  return 1
}

# Runs a command of the session within a deadline of SECONDS, watching the server: the command's code,
# 124 when the deadline passed, 3 when the server was lost. Either way nothing of it is left waiting.
wine_server_watch() {
  local limit=$1 server pid
  shift
  server=$(wine_server_ensure) || return 1
  "$@" &
  pid=$!
  local end=$((SECONDS + limit)) lost=""
  while kill -0 "$pid" 2>/dev/null; do
    wine_server_alive "$server" || lost=3
    [ "$SECONDS" -lt "$end" ] || lost=124
    if [ -n "$lost" ]; then
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      return "$lost"
    fi
    sleep 0.2
  done
  wait "$pid"
}
