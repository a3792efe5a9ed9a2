#!/usr/bin/env bash
# The driver itself, against a small window of our own: what it reads, every way it delivers clicks
# and keys, boxes, exit codes, and that a wait that never comes fails in time instead of hanging.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

# Reading, focus, and each kind of click and key.
run_driver <<'EOF'
start @PROGRAM@
wait main visible 1
dump
sync shot
key tab
wait main focus Edit
key tab post
wait main focus Button
click Button bm
click Button post
click Button input
wait Static#2 text click\r\nclick\r\nclick
key escape
key escape post
wait Static#2 text click\r\nclick\r\nclick\r\nescape\r\nescape
move main 5 6 500 400
get main rect
key alt+f4
wait exit
EOF
expect main.text 'Fixture f\xFCr Tests'
expect app.text 'Fixture \xC4pp'
expect app.visible 0
expect main.owner app
expect main.focus Button
expect Edit.text 'C:\\Q3\\'
expect Edit.crect '90 8 180 21'
expect Static#2.text ''
expect Button.id 10
expect main.rect '5 6 300 200'
expect exit 0

# Clicks posted while the program is busy are queued and all handled later; the stored text can be
# read meanwhile without asking the busy thread.
run_driver <<'EOF'
start @PROGRAM@ busy code=3
wait main visible 1
click Button post
sleep 200
click Button post 2
get Static#2 title
wait Static#2 text click\r\nclick\r\nclick
close main
wait exit
EOF
expect Static#2.title 'click'
expect exit 3

# A box: caption, text, buttons, owner and icon; pressing its button closes it.
run_driver <<'EOF'
start @PROGRAM@ box show=minnoactive
wait box exists
get main iconic
get box text message buttons owner icon
click box:Button=OK post
wait box gone
wait Static#2 text "box closed"
syscmd main close
wait exit
EOF
expect main.iconic 1
expect box.text 'Fixture'
expect box.message 'Ung\xFCltiger Wert'
expect box.buttons 'OK'
expect box.owner app
expect box.icon error
expect exit 0

# Real mouse drags and clicks on the frame, moving and maximising: a window that may change its size
# does, so that the program's tests can trust a size that stays.
run_driver <<'EOF'
start @PROGRAM@ free
wait main visible 1
drag-hit main bottomright 60 40
wait main rect "10 10 360 240"
move main 20 30 400 300
wait main rect "20 30 400 300"
syscmd main maximize
wait main zoomed 1
syscmd main restore
wait main rect "20 30 400 300"
click-hit main close
wait exit
EOF
expect exit 0

# A wait that never comes: the step fails with a message in time, and the program does not outlive it.
start=$SECONDS
run_driver --may-fail <<'EOF'
start @PROGRAM@
wait Edit text never timeout=800
EOF
[ "$E2E_DRIVER_RC" -eq 1 ] || fail "a timed-out wait gave driver exit $E2E_DRIVER_RC, wanted 1"
grep -q '^error step 2 (wait Edit text never timeout=800): timed out after [0-9]* ms waiting for Edit.text to be .never. (is .C:\\\\Q3\\\\.)$' \
  "$E2E_RESULT" || fail "no clear time-out message: $(grep '^error' "$E2E_RESULT")"
grep -q '^note the program was still running' "$E2E_RESULT" || fail "the program was not ended"
[ $((SECONDS - start)) -lt 10 ] || fail "the failed wait took $((SECONDS - start)) s"
[ -f "$E2E_SHOTS/$E2E_NAME-failed.png" ] || fail "no screenshot of the failure"
rm -f "$E2E_SHOTS/$E2E_NAME-failed.png"

e2e_finish
