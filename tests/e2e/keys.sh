#!/usr/bin/env bash
# The keyboard, as a user's keys (real input): Tab goes from the button to the directory field and
# back, Shift+Tab the other way, the labels never take the focus; Escape does nothing; Enter and the
# space bar press the button only while it has the focus. A press shows in the log: the directory
# from the registry does not exist, so each run adds "Update gestartet..." and its error line.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

on_exit lookup_clear
lookup_set REG_SZ 'C:\Q3\Quandelbrook3.exe'

run_driver <<'EOF'
start @PROGRAM@
wait main visible 1
wait Edit text C:\\Q3\\
label start
get main focus
label
key tab
wait main focus Edit
key tab
wait main focus Button
key shift+tab
wait main focus Edit
key shift+tab
wait main focus Button
key escape
sleep 300
label escape
get main visible focus
get Static#2 text
label
key tab
wait main focus Edit
key enter
key space
key escape
sleep 300
label field
get main visible focus
get Static#2 text
get Edit text
label
key tab
wait main focus Button
key enter
wait Static#2 text~ ")"
label enter
get Static#2 text
label
key space
wait Static#2 text~ ")\r\nUpdate gestartet...\r\nFehler bei Update ("
sleep 300
label space
get Static#2 text
get main rect
label
sync shot
close main
wait exit
EOF

expect start.main.focus Button
expect escape.main.visible 1
expect escape.main.focus Button
expect escape.Static#2.text ''
expect field.main.visible 1
expect field.main.focus Edit
expect field.Static#2.text ''
expect field.Edit.text 'C:\\Q3\\'

# One press, one run: its first line and one error line.
run1=$(value enter.Static#2.text)
case "$run1" in
  'Update gestartet...\r\nFehler bei Update ('*')') ;;
  *) fail "log after Enter: '$run1'" ;;
esac
[ "$(grep -o '\\r\\n' <<<"$run1" | wc -l)" -eq 1 ] || fail "log after Enter has more than two lines: '$run1'"
# The space bar ran the update a second time, appended below.
run2=$(value space.Static#2.text)
case "$run2" in
  "$run1\\r\\nUpdate gestartet...\\r\\nFehler bei Update ("*')') ;;
  *) fail "log after Space: '$run2'" ;;
esac
[ "$(grep -o '\\r\\n' <<<"$run2" | wc -l)" -eq 3 ] || fail "log after Space is not four lines: '$run2'"
expect exit 0

e2e_finish
