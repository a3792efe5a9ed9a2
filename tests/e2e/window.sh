#!/usr/bin/env bash
# The main window as it comes up, and what keeps it as it is: texts, focus, places on the screen and
# in the client area, the size through maximising, moving and dragging its corner.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

on_exit lookup_clear
lookup_set REG_SZ 'C:\Q3\Quandelbrook3.exe'

run_driver <<'EOF'
start @PROGRAM@
wait main visible 1
wait Edit text C:\\Q3\\
dump
measure "MS Sans Serif" -11 "Quandelbrook 3 - Verzeichnis"
sync shot
syscmd main maximize
sleep 300
label maximized
get main rect
syscmd main restore
sleep 200
move main 100 100 600 400
sleep 200
label moved
get main rect
drag-hit main bottomright 60 40
sleep 300
label dragged
get main rect
label
close main
wait exit
EOF

# Texts, the taskbar's title (the application's window), focus, the empty log.
caption='Update f\xFCr Quandelbrook 3.0.0.3'
expect main.text "$caption"
expect app.text "$caption"
# The taskbar button needs a visible window; it has no size, so nothing of it shows.
expect app.visible 1
expect app.rect "$(value app.rect | cut -d" " -f1-2) 0 0"
expect main.owner app
expect Static.text 'Quandelbrook 3 - Verzeichnis'
expect Static#2.text ''
expect Button.text 'Update ausf\xFChren'
expect main.focus Button

read -r cw ch <<<"$(value main.client)"
read -r wl wt ww wh <<<"$(value main.rect)"
read -r sw sh <<<"$(value screen)"

# The outer size as stored; the window centred on the screen by its real outer size.
[ "$ww $wh" = "440 218" ] || fail "window size $ww x $wh, wanted 440 x 218"
expect main.rect "$(((sw - ww) / 2)) $(((sh - wh) / 2)) $ww $wh"

# The button centred in the client area that Wine really gives; the spare pixel on the right.
expect Button.crect "$(((cw - 131) / 2)) 54 131 25"
# Anchored to the right (and bottom): the designed 16, 11 and 12 pixels stay, whatever the frame.
expect Edit.crect "144 16 $((cw - 16 - 144)) 21"
expect Static#2.crect "16 82 $((cw - 11 - 16)) $((ch - 12 - 82))"
# The label sized to its text in the window's font.
expect Static.crect "8 20 $(value measure)"

# The size stayed through maximising, moving and dragging the corner.
for k in maximized moved dragged; do
  read -r _ _ w h <<<"$(value $k.main.rect)"
  [ "$w x $h" = "440 x 218" ] || fail "$k: size $w x $h, wanted 440 x 218"
done
expect exit 0

e2e_finish
