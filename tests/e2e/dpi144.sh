#!/usr/bin/env bash
# The layout at 144 DPI: window, controls and their places 1.5 times the designed ones (to a pixel of
# rounding), the button centred in the client area it really gets, the window centred on the screen.
# Wine gives every process of a prefix the DPI of the prefix's registry, so this test runs in a Wine
# session of its own (prefix and display) rather than changing the shared one under the other tests.
if [ -z "${E2E_OWN_SESSION:-}" ]; then
  root=$(cd "$(dirname "$0")/../.." && pwd)
  E2E_OWN_SESSION=1 SEP_USE_DISPLAY='' exec bash "$root/tools/with-wine.sh" --dpi 144 bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

lookup_set REG_SZ 'C:\Q3\Quandelbrook3.exe'

run_driver <<'EOF'
start @PROGRAM@
wait main visible 1
wait Edit text C:\\Q3\\
dump
label f16
measure "MS Sans Serif" -16 "Quandelbrook 3 - Verzeichnis"
label f17
measure "MS Sans Serif" -17 "Quandelbrook 3 - Verzeichnis"
label
sync shot
close main
wait exit
EOF

# near WHAT GOT WANT: within one pixel (the scaled values are rounded one way or the other).
near() {
  local d=$(($2 - $3))
  [ "${d#-}" -le 1 ] || fail "$1: $2, wanted $3 (+-1)"
}
# scaled WHAT GOT DESIGNED: GOT is 1.5 times the designed value.
scaled() { near "$1" "$2" "$(((3 * $3 + 1) / 2))"; }

read -r cw ch <<<"$(value main.client)"
read -r wl wt ww wh <<<"$(value main.rect)"
scaled "window width" "$ww" 440
scaled "window height" "$wh" 218
expect main.rect "$(((1024 - ww) / 2)) $(((768 - wh) / 2)) $ww $wh"

read -r bl bt bw bh <<<"$(value Button.crect)"
scaled "button width" "$bw" 131
scaled "button height" "$bh" 25
scaled "button top" "$bt" 54
[ "$bl" -eq $(((cw - bw) / 2)) ] || fail "button left $bl, wanted ($cw - $bw) / 2"

read -r el et ew eh <<<"$(value Edit.crect)"
scaled "field left" "$el" 144
scaled "field top" "$et" 16
scaled "field height" "$eh" 21
scaled "field's distance to the right edge" "$((cw - el - ew))" 16

read -r ll lt lw lh <<<"$(value Static.crect)"
scaled "label left" "$ll" 8
scaled "label top" "$lt" 20
# The label fits its text in the scaled font (-11 * 1.5, rounded either way).
read -r w16 h16 <<<"$(value f16.measure)"
read -r w17 h17 <<<"$(value f17.measure)"
[ "$lw" -ge "$w16" ] && [ "$lw" -le "$w17" ] || fail "label width $lw, wanted the text's width $w16..$w17"
[ "$lh" -ge "$h16" ] && [ "$lh" -le "$h17" ] || fail "label height $lh, wanted the text's height $h16..$h17"

read -r gl gt gw gh <<<"$(value Static#2.crect)"
scaled "log left" "$gl" 16
scaled "log top" "$gt" 82
scaled "log's distance to the right edge" "$((cw - gl - gw))" 11
scaled "log's distance to the bottom edge" "$((ch - gt - gh))" 12

expect main.text 'Update f\xFCr Quandelbrook 3.0.0.3'
expect exit 0

e2e_finish
