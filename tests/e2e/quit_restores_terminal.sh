#!/usr/bin/env bash
# Start with a configuration, see the header, follow a window resize, open
# and close the settings with Esc, quit with q: the terminal is back as it was.
source "$(dirname "$0")/tmux_lib.sh" "$1"

write_config
start_shell
run_tui
wait_for 'press c to connect'
tmx resize-window -t e2e -x 60 -y 20
wait_for "┌$(printf '─%.0s' $(seq 58))┐"
[[ $(screen | wc -l) == 20 && $(screen | tail -n 1) == *"q:quit"* ]] || fail "not redrawn at 60x20"
escape
wait_for ' Configuration '
escape
wait_gone ' Configuration '
keys q
expect_restored 0
echo "PASS"
