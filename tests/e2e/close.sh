#!/usr/bin/env bash
# Every way of closing the window ends the program with exit code 0: the close box, the system menu's
# Close, Alt+F4, WM_CLOSE, and Close on the application's window (the taskbar's button).
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

on_exit lookup_clear
lookup_set REG_SZ 'C:\Q3\Quandelbrook3.exe'

for way in "click-hit main close" "syscmd main close" "key alt+f4" "close main" "syscmd app close"; do
  # One picture, of the close box about to be clicked.
  shot_step=""
  [ "$way" = "click-hit main close" ] && shot_step=$'get main rect\nsync shot'
  run_driver <<EOF
start @PROGRAM@
wait main visible 1
wait Edit text C:\\\\Q3\\\\
$shot_step
$way
wait exit timeout=3000
EOF
  value exit >/dev/null || fail "$way: no exit"
  [ "$(value exit)" = 0 ] || fail "$way: exit code $(value exit), wanted 0"
done

e2e_finish
