#!/usr/bin/env bash
# A build whose stored layout is cut short: the run time's box captioned "Anwendungsfehler", no main
# window, exit code 1.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

run_driver <<'EOF'
start @PROGRAM@
wait box exists
get box text message buttons
probe main
sync shot
key enter
wait exit
EOF
expect box.text 'Anwendungsfehler'
expect box.buttons 'OK'
[ -n "$(value box.message)" ] || fail "the box has no text"
expect main.exists 0
expect exit 1

e2e_finish
