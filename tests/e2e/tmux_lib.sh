# Shared by the end-to-end scripts: a private tmux server (its own socket
# name, killed on exit) with an interactive sh in an 100x30 window, and
# helpers to drive kelvaro-tui in it. Source it with the binary as $1.
set -euo pipefail

TUI=$1
work=$(mktemp -d)
mkdir -p "$work/home"
socket="kelvaro-e2e-$$-$RANDOM"
export LANG=C.UTF-8 HOME="$work/home"
unset LC_ALL TMUX

tmx() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmx kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

screen() { tmx capture-pane -p -t e2e; }
fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  screen >&2 || true
  exit 1
}

# wait_for TEXT [SECONDS]: until TEXT is on the screen.
wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  fail "\"$text\" did not appear"
}

# wait_gone TEXT [SECONDS]: until TEXT has left the screen.
wait_gone() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    screen | grep -qF -- "$text" || return 0
    sleep 0.05
  done
  fail "\"$text\" did not go away"
}

# Sends keys (tmux key names); Escape goes alone and is followed by a pause
# longer than the escape delay, or it would join the next key as Alt+key.
keys() { tmx send-keys -t e2e "$@"; }
escape() {
  keys Escape
  sleep 0.3
}

write_config() {
  cat >"$work/config.toml" <<TOML
[broker]
base_url = "http://127.0.0.1:9"
${1:-}
[tui]
refresh_ms = 100
TOML
}

start_shell() {
  tmx new-session -d -s e2e -x 100 -y 30 "PS1='e2e\$ ' exec sh -i"
  wait_for 'e2e$'
  keys 'ulimit -c 0; clear' Enter
}

# Starts kelvaro-tui from the shell; its PID lands in $work/pid and, when it
# ends, "exit=<status>" is printed. A launcher script in between keeps the
# interactive shell from treating a SIGINT of the program as its own.
run_tui() {
  rm -f "$work/pid"
  cat >"$work/launch.sh" <<LAUNCH
sh -c 'echo \$\$ > "\$0"; exec "\$1" -c "\$2"' '$work/pid' '$TUI' '$work/config.toml'
echo exit=\$?
LAUNCH
  keys "sh '$work/launch.sh'" Enter
  wait_for 'dxTrade'
}

tui_pid() { cat "$work/pid"; }

# The program ended with `status`, and the terminal is as it was before:
# shell prompt back, main screen, cursor shown, line editing and echo on.
expect_restored() {
  local status=$1
  wait_for "exit=$status"
  [[ $(tmx display -p -t e2e '#{alternate_on}') == 0 ]] || fail "still on the alternate screen"
  [[ $(tmx display -p -t e2e '#{cursor_flag}') == 1 ]] || fail "cursor still hidden"
  keys 'clear; stty -a | tr " ;" "\n\n" | grep -xE -- "-?(icanon|echo)" | tr "\n" " "; echo' Enter
  wait_for 'icanon echo' 5
  screen | grep -qE -- '-icanon|-echo ' && fail "raw mode left behind"
  screen | tail -n +2 | grep -q 'e2e\$' || fail "no shell prompt"
  keys clear Enter
  wait_gone 'icanon'
}
