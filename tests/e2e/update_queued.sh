#!/usr/bin/env bash
# Clicks given while a run blocks the window are dropped when it returns: an impatient second click
# on "Update ausführen" neither closes the window before "Fertig!" can be read nor starts another run
# after a failure.
#   update_queued.sh DRIVER PROGRAM SHOT-DIR STANDIN PACKAGE
source "$(dirname "$0")/update_lib.sh"
flow_init "$@"

# A run that succeeds: the tool takes 1.5 s, and two more clicks, one posted and one as real mouse
# input, queue behind it.
install_dir inst "sleep_ms=1500 exit=0"
register_install

# The clicks must have come while the run was still waiting for the tool.
sync_during() {
  if grep -q '^ended_exit_code=' "$INST/exchanger-record.txt" 2>/dev/null; then
    fail "the tool had ended before the extra clicks were given"
  fi
}

run_driver <<'EOF'
start @PROGRAM@
wait main visible 1
wait Edit text "@TMP@\\inst\\"
click Button post
sleep 300
click Button post
click Button input
sync during
wait Button text "Schlie\xDFen" timeout=15000
sleep 500
label after
get main visible
get Static#2 text
get Button text
label
click Button post
wait exit
EOF

expect after.main.visible 1
expect_bytes after.Static#2.text "$LOG_RUN_OK"
expect_bytes after.Button.text "$CAPTION_CLOSE"
expect exit 0
[ "$(record_field "$INST" ended_exit_code)" = 0 ] || fail "the tool did not run to its end"

# A run that fails (no tool): with the program held, three clicks posted and two real ones; the first
# starts the run once it is let go, the others wait in its queue meanwhile and must be dropped.
install_dir failing none
lookup_set REG_SZ "$INST_DOS\\Quandelbrook3.exe"

run_driver <<'EOF'
start @PROGRAM@
wait main visible 1
wait Edit text "@TMP@\\failing\\"
suspend
click Button post 3
click Button input 2
sleep 300
resume
wait Static#2 text~ "Fehler bei Update (" timeout=15000
sleep 500
label after
get Static#2 text
get Button text
label
close main
wait exit
EOF

log=$E2E_TMP/failing.bin
if unescape after.Static#2.text "$log"; then
  # One run's four lines, not two or three runs'.
  starts=$(grep -c "^$LOG_STARTED" <(tr '\r' '\n' <"$log"))
  [ "$starts" -eq 1 ] || fail "failing run: $starts runs in the log: '$(escape_bytes <"$log")'"
  [ "$(tr -cd '\n' <"$log" | wc -c)" -eq 3 ] || fail "failing run: not four lines: '$(escape_bytes <"$log")'"
else
  fail "after.Static#2.text: not reported"
fi
expect_bytes after.Button.text "$CAPTION_RUN"
expect exit 0

e2e_finish
