# Shared by the end-to-end scripts: a private tmux server (its own socket
# name, killed on exit) with an interactive sh in a 100x30 window (or a
# size of the script's choice), and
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

# start_shell [COLUMNS ROWS]: the window's size, 100x30 unless given.
start_shell() {
  tmx new-session -d -s e2e -x "${1:-100}" -y "${2:-30}" "PS1='e2e\$ ' exec sh -i"
  wait_for 'e2e$'
  keys 'ulimit -c 0; clear' Enter
}

# Starts kelvaro-tui from the shell; its PID lands in $work/pid and, when it
# ends, "exit=<status>" is printed. A launcher script in between keeps the
# interactive shell from treating a SIGINT of the program as its own.
# Waits for TEXT in the header (default "dxTrade", the DXtrade broker name).
run_tui() {
  rm -f "$work/pid"
  cat >"$work/launch.sh" <<LAUNCH
sh -c 'echo \$\$ > "\$0"; exec "\$1" -c "\$2"' '$work/pid' '$TUI' '$work/config.toml'
echo exit=\$?
LAUNCH
  keys "sh '$work/launch.sh'" Enter
  wait_for "${1:-dxTrade}"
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

# poll SECONDS COMMAND...: true as soon as COMMAND succeeds (tried every
# 50 ms), false when it has not within SECONDS of wall-clock time.
poll() {
  local deadline=$((${EPOCHREALTIME//[.,]/} + $1 * 1000000))
  shift
  while true; do
    "$@" && return 0
    ((${EPOCHREALTIME//[.,]/} < deadline)) || return 1
    sleep 0.05
  done
}

# wait_until SECONDS WHAT COMMAND...: poll, and fail with WHAT when it ends false.
wait_until() {
  local limit=$1 what=$2
  shift 2
  poll "$limit" "$@" || fail "$what"
}

screen_matches() { screen | grep -qE -- "$1"; }
screen_lacks() { ! screen_matches "$1"; }

# wait_for_re / wait_gone_re REGEX [SECONDS]: wait_for and wait_gone with an
# extended regular expression in place of the fixed text.
wait_for_re() { wait_until "${2:-10}" "/$1/ did not appear" screen_matches "$1"; }
wait_gone_re() { wait_until "${2:-10}" "/$1/ did not go away" screen_lacks "$1"; }

# highlighted COLOUR: the runs of screen text drawn on the background COLOUR
# (0 black .. 7 grey, as in SGR 40..47), one run a line; a selected table
# row or a picked popup line shows up here in one piece.
highlighted() {
  tmx capture-pane -p -e -N -t e2e | BG=$1 perl -ne '
    chomp;
    my ($bg, $run) = (-1, "");
    for my $part (split /(\e\[[0-9;]*m)/) {
      next if $part eq "";
      if ($part =~ /^\e\[([0-9;]*)m$/) {
        my @codes = split /;/, ($1 eq "" ? "0" : $1);
        while (@codes) {
          my $code = shift @codes;
          if ($code == 0 || $code == 49) { $bg = -1 }
          elsif ($code >= 40 && $code <= 47) { $bg = $code - 40 }
          elsif ($code >= 100 && $code <= 107) { $bg = $code - 92 }
          elsif ($code == 38 || $code == 48) {
            my $form = shift @codes // 0;
            my @colour = splice @codes, 0, ($form == 5 ? 1 : 3);
            $bg = ($form == 5 ? $colour[0] : -2) if $code == 48;
          }
        }
      } elsif ($bg == $ENV{BG}) {
        $run .= $part;
      } else {
        print "$run\n" if $run ne "";
        $run = "";
      }
    }
    print "$run\n" if $run ne "";'
}

highlight_matches() { highlighted "$1" | grep -qE -- "$2"; }

# wait_for_highlighted COLOUR REGEX [SECONDS]: until a run of text on the
# background COLOUR matches REGEX.
wait_for_highlighted() {
  poll "${3:-10}" highlight_matches "$1" "$2" ||
    fail "nothing on background $1 matches /$2/; on it: $(highlighted "$1" | tr '\n' '|')"
}

highlight_differs() { [[ $(highlighted "$1") != "$2" ]]; }

# select_with KEY COLOUR REGEX [PRESSES]: presses KEY (one move of a
# selection) until a run of text on the background COLOUR matches REGEX,
# each time waiting for the highlight to move; fails after PRESSES presses
# (default 20).
select_with() {
  local key=$1 colour=$2 pattern=$3 presses=${4:-20} before i
  for ((i = 0; i <= presses; i++)); do
    highlight_matches "$colour" "$pattern" && return 0
    ((i < presses)) || break
    before=$(highlighted "$colour")
    keys "$key"
    poll 5 highlight_differs "$colour" "$before" || fail "\"$key\" did not move the highlight"
  done
  fail "no selection matches /$pattern/; on background $colour: $(highlighted "$colour" | tr '\n' '|')"
}
