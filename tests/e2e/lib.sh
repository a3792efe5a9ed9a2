# Shared part of the end-to-end tests; sourced by each tests/e2e/<name>.sh, which CTest starts as
#   bash tests/e2e/<name>.sh DRIVER PROGRAM SHOT-DIR
# inside the Wine session of tools/with-wine.sh.
#
# A test writes the driver's steps on standard input of run_driver (a quoted here-document, so that
# backslashes stay as written), with @PROGRAM@ and @TMP@ standing for the DOS paths of the program and
# of the test's own folder, then checks the result lines with expect. Result values are escaped by the
# driver: "\\" for a backslash, \r \n \t, \xHH for every other byte outside printable ASCII; expected
# values are spelled the same way. Each test's runs share a Wine desktop of their own (see run_driver);
# screenshots (sync steps "shot" and "shot-X") go to SHOT-DIR/<test>[-X].png.
set -uo pipefail
shopt -u patsub_replacement 2>/dev/null || true

e2e_init() {
  E2E_DRIVER=$1
  E2E_PROGRAM=$2
  E2E_SHOTS=$3
  E2E_NAME=${E2E_NAME:-$(basename "$0" .sh)}
  E2E_FAILS=0
  if [ -z "${SEP_WINE_SESSION:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "$E2E_NAME: no Wine session; run it through tools/with-wine.sh (tools/test.sh does)" >&2
    exit 2
  fi
  [ -f "$E2E_PROGRAM" ] || { echo "$E2E_NAME: no program at $E2E_PROGRAM" >&2; exit 2; }
  # The program's fixed names (registry key and value, file names), generated beside it by the build.
  local names
  names=$(dirname "$E2E_PROGRAM")/program-names.sh
  [ -f "$names" ] || { echo "$E2E_NAME: no $names beside the program" >&2; exit 2; }
  source "$names"
  E2E_TMP=$(mktemp -d "$SEP_WINE_SESSION/e2e-$E2E_NAME.XXXXXX")
  mkdir -p "$E2E_TMP/sync" "$E2E_SHOTS"
  E2E_RESULT=""
  E2E_RUN=0
  E2E_DESKTOP="e2e-$E2E_NAME-$$"
  E2E_CLEANUPS=()
  trap e2e_cleanup EXIT
  # All paths in one call: each winepath start costs a few hundred milliseconds.
  local dos
  mapfile -t dos < <(winepath -w "$E2E_PROGRAM" "$E2E_TMP" "$E2E_DRIVER" 2>/dev/null)
  E2E_PROGRAM_DOS=${dos[0]}
  E2E_TMP_DOS=${dos[1]}
  E2E_DRIVER_DOS=${dos[2]}
}

# Runs the given command when the test ends, however it ends (registry values put back, for one).
on_exit() { E2E_CLEANUPS+=("$*"); }

e2e_cleanup() {
  local c
  for c in "${E2E_CLEANUPS[@]}"; do eval "$c" >/dev/null 2>&1; done
  rm -rf "$E2E_TMP"
}

dos_path() { winepath -w "$1" 2>/dev/null; }

# A text as one step word: quoted, with backslashes and quotes escaped.
step_word() {
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

fail() {
  echo "FAIL $E2E_NAME: $*" >&2
  E2E_FAILS=$((E2E_FAILS + 1))
}

# run_driver [--deadline MS] [--may-fail] < steps
# Runs one driver process over the steps; answers its sync requests (see on_sync); the result lines
# are then in $E2E_RESULT. A failed step ends the test at once, with the driver's report, unless
# --may-fail is given: the driver's exit code is then in $E2E_DRIVER_RC.
run_driver() {
  local deadline=20000 may_fail=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --deadline) deadline=$2; shift 2 ;;
      --may-fail) may_fail=1; shift ;;
      *) echo "run_driver: unknown option $1" >&2; exit 2 ;;
    esac
  done
  E2E_RUN=$((E2E_RUN + 1))
  local steps="$E2E_TMP/run$E2E_RUN.steps"
  E2E_RESULT="$E2E_TMP/run$E2E_RUN.result"
  local text prog tmp
  text=$(cat)
  prog=$(step_word "$E2E_PROGRAM_DOS")
  tmp=${E2E_TMP_DOS//\\/\\\\}
  text=${text//@PROGRAM@/$prog}
  text=${text//@TMP@/$tmp}
  printf '%s\n' "$text" >"$steps"
  : >"$E2E_RESULT"
  # The driver runs on the test's own Wine desktop: the keys and clicks that it sends as real input go
  # to the foreground window of that desktop, which no window of a test running alongside can take.
  # The desktop's explorer starts the driver and gives no exit code of it (nor waits for it when the
  # desktop is up already), so the result's last line tells when the driver has ended, and how.
  wine explorer "/desktop=$E2E_DESKTOP,1024x768" "$E2E_DRIVER_DOS" --deadline "$deadline" \
    --sync "$E2E_TMP_DOS\\sync" "$E2E_TMP_DOS\\run$E2E_RUN.result" "$E2E_TMP_DOS\\run$E2E_RUN.steps" \
    </dev/null >"$E2E_TMP/run$E2E_RUN.log" 2>&1 &
  local limit=$((SECONDS + deadline / 1000 + 20)) ready name last=""
  while :; do
    for ready in "$E2E_TMP"/sync/*.ready; do
      [ -e "$ready" ] || continue
      name=$(basename "$ready" .ready)
      rm -f "$ready"
      on_sync "$name"
      : >"$E2E_TMP/sync/$name.go"
    done
    last=$(tail -n 1 "$E2E_RESULT")
    [ "$last" = done ] || [ "$last" = failed ] && break
    if [ "$SECONDS" -ge "$limit" ]; then
      echo "the driver did not finish" >>"$E2E_RESULT"
      break
    fi
    sleep 0.03
  done
  case "$last" in
    done) E2E_DRIVER_RC=0 ;;
    failed) E2E_DRIVER_RC=1 ;;
    *) E2E_DRIVER_RC=2 ;;
  esac
  if [ "$E2E_DRIVER_RC" -ne 0 ] && [ "$may_fail" -eq 0 ]; then
    echo "FAIL $E2E_NAME: the driver stopped. Steps:" >&2
    sed 's/^/  | /' "$steps" >&2
    echo "Result:" >&2
    sed 's/^/  | /' "$E2E_RESULT" "$E2E_TMP/run$E2E_RUN.log" >&2
    exit 1
  fi
}

# The harness's side of "sync NAME" steps: "shot" or "shot-X" saves a screenshot; any other NAME
# calls the test's function sync_NAME.
on_sync() {
  case "$1" in
    shot) shot "" ;;
    shot-*) shot "${1#shot-}" ;;
    *) "sync_$1" ;;
  esac
}

# Saves the run's desktop to SHOT-DIR/<test>[-suffix].png, cut to the main window's last reported
# rectangle (with a margin, under any label) when the result has one. The desktop is raised first, since desktops of
# other runs may lie over it on the X display, and given a moment to repaint.
shot() {
  local file="$E2E_SHOTS/$E2E_NAME${1:+-$1}.png" crop=() rect window
  rect=$(grep -E '^([^ ]*\.)?main\.rect ' "$E2E_RESULT" 2>/dev/null | tail -n 1 | cut -d' ' -f2-)
  if [ -n "$rect" ]; then
    local l t w h
    read -r l t w h <<<"$rect"
    l=$((l - 8)); t=$((t - 8)); w=$((w + 16)); h=$((h + 16))
    [ "$l" -lt 0 ] && l=0
    [ "$t" -lt 0 ] && t=0
    crop=(-crop "${w}x${h}+${l}+${t}" +repage)
  fi
  window=$(xdotool search --name "^$E2E_DESKTOP - Wine desktop\$" 2>/dev/null | head -n 1)
  if [ -z "$window" ]; then
    echo "$E2E_NAME: no desktop window for the screenshot $file" >&2
    return 0
  fi
  xdotool windowraise "$window" 2>/dev/null
  sleep 0.2
  import -window "$window" "${crop[@]}" "$file" 2>/dev/null || echo "$E2E_NAME: screenshot $file failed" >&2
}

# The value of the last result line with this key (the key is everything before the first blank).
value() {
  local key=$1 line v="" found=1
  [ -n "$E2E_RESULT" ] || return 1
  while IFS= read -r line; do
    if [ "${line%% *}" = "$key" ]; then
      v=${line#* }
      [ "$line" = "$key" ] && v=""
      found=0
    fi
  done <"$E2E_RESULT"
  printf '%s' "$v"
  return $found
}

# expect KEY VALUE: the last reported KEY has exactly VALUE (both escaped as the driver writes them).
expect() {
  local key=$1 want=$2 got
  if ! got=$(value "$key"); then
    fail "$key: not reported (wanted '$want')"
  elif [ "$got" != "$want" ]; then
    fail "$key: got '$got', wanted '$want'"
  fi
}

# The registry value that the program reads at its first show. Tests that use these hold CTest's
# "registry" lock.
lookup_set() {  # lookup_set TYPE DATA
  wine reg add "$SEP_REGISTRY_KEY" /v "$SEP_REGISTRY_VALUE" /t "$1" /d "$2" /f >/dev/null 2>&1 || fail "reg add $1 $2"
}

lookup_clear() {
  wine reg delete "$SEP_REGISTRY_KEY" /f >/dev/null 2>&1
  return 0
}

e2e_finish() {
  if [ "$E2E_FAILS" -ne 0 ]; then
    echo "$E2E_NAME: $E2E_FAILS check(s) failed; last result:" >&2
    [ -n "$E2E_RESULT" ] && sed 's/^/  | /' "$E2E_RESULT" >&2
    exit 1
  fi
  echo "$E2E_NAME: passed"
  exit 0
}
