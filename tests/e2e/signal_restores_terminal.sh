#!/usr/bin/env bash
# Each signal ends the running program by its own default action, and the
# terminal is restored first. Usage: signal_restores_terminal.sh TUI SIGNAL...
source "$(dirname "$0")/tmux_lib.sh" "$1"
shift

write_config
start_shell
for signal in "$@"; do
  run_tui
  wait_for 'press c to connect'
  kill "-$signal" "$(tui_pid)"
  expect_restored "$((128 + $(kill -l "$signal")))"
  echo "PASS: SIG$signal"
done
