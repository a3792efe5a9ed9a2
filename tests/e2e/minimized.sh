#!/usr/bin/env bash
# Started minimised, the program looks nothing up until it is first restored, then once: a later
# minimise and restore does not look again (the registry value changed meanwhile would show). Closed
# from the application's window (the taskbar's button) before any restore, it ends with exit code 0
# and no lookup (a lookup would have raised the error box of a bad value).
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

on_exit lookup_clear
lookup_set REG_SZ 'C:\Q3\Quandelbrook3.exe'
sync_changed() { lookup_set REG_SZ 'C:\Other\Quandelbrook3.exe'; }

run_driver <<'EOF'
start @PROGRAM@ show=minnoactive
wait main exists
wait app iconic 1
sleep 500
label before
get main visible
get app iconic
get Edit text
label
syscmd app restore
wait main visible 1
wait Edit text C:\\Q3\\
label restored
get main rect focus
get app iconic
sync shot
sync changed
syscmd app minimize
wait app iconic 1
syscmd app restore
wait main visible 1
sleep 300
label again
get Edit text
label
syscmd main close
wait exit
EOF
expect before.main.visible 0
expect before.app.iconic 1
expect before.Edit.text 'edtDirectory'
read -r _ _ ww wh <<<"$(value restored.main.rect)"
expect restored.main.rect "$(((1024 - ww) / 2)) $(((768 - wh) / 2)) $ww $wh"
expect restored.main.focus Button
expect restored.app.iconic 0
expect again.Edit.text 'C:\\Q3\\'
expect exit 0

lookup_set REG_DWORD 1
run_driver <<'EOF'
start @PROGRAM@ show=min
wait main exists
wait app iconic 1
sleep 500
probe box
get Edit text
get main visible
syscmd app close
wait exit
EOF
expect box.exists 0
expect Edit.text 'edtDirectory'
expect main.visible 0
expect exit 0

e2e_finish
