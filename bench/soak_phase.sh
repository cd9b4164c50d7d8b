#!/usr/bin/env bash
# One phase of the fault soak (bench/soak.sh runs it once per simulator):
# kelvaro-tui in a private tmux server with a private HOME against one
# simulator whose faults bench/soak_chaos.js flips at random, while this
# script presses keys at random: the order hotkeys, the order form (sent or
# left), cancels, selection moves, the account picker, pauses. Every key
# press that may send an order or a cancel is logged with its time and the
# status the program showed for it. After SECONDS the faults stop, the link
# comes back, both accounts are visited once, the program quits, and
# bench/soak_check.js checks the invariants from what is left behind.
#
# Usage: bench/soak_phase.sh TUI dxtrade|tws SEED SECONDS OUT_DIR [FAULT_GAP_MS]
#   FAULT_GAP_MS  "MIN,MAX" pause between two faults (default 1500,6000)
# Exit status: 0 all invariants hold, 1 one failed or the phase broke.
# The whole script is one block, read before it runs: editing the file
# during a long run cannot change the run.
{
root=$(cd "$(dirname "$0")/.." && pwd)
tui_arg=$1 kind=$2 seed=$3 seconds=$4 out=$5 gap=${6:-1500,6000}
case $kind in dxtrade | tws) ;; *) echo "unknown simulator $kind" >&2; exit 2 ;; esac

# DXtrade needs its credentials in a keyring: a private one around the phase.
if [[ $kind == dxtrade && -z ${KELVARO_SOAK_KEYRING:-} ]]; then
  KELVARO_SOAK_KEYRING=1 exec "$root/scripts/with-test-keyring" bash "$0" "$@"
fi

source "$root/tests/e2e/tmux_lib.sh" "$tui_arg"
source "$root/scripts/lib/dxtrade-sim.sh"
source "$root/scripts/lib/tws-sim.sh"
# The driver copes with failed steps itself; only a broken start fails at once.
set +e
chmod 700 "$HOME"
mkdir -p "$out"
# A folder used before: the simulator and the chaos driver append to their files.
rm -f "$out"/{record.jsonl,faults.jsonl,presses.jsonl,sim_orders.jsonl,journal.json,rss.txt,phase.json,outcomes.json,debug.log,tui.err}

chaos_pid= rss_pid=
finish() {
  if [[ -n $chaos_pid ]]; then kill "$chaos_pid" 2>/dev/null; fi
  if [[ -n $rss_pid ]]; then kill "$rss_pid" 2>/dev/null; fi
  # The evidence outlives the private folders.
  cp "$work/debug.log" "$work/tui.err" "$out/" 2>/dev/null
  stop_dxtrade_sim
  stop_tws_sim
  cleanup
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

now_ms() { echo $((${EPOCHREALTIME//[.,]/} / 1000)); }

# --- simulator and configuration -------------------------------------------
if [[ $kind == dxtrade ]]; then
  # Quotes move only on the chaos driver's ticks, so the orders stand still
  # once it stops.
  start_dxtrade_sim "$work" soak-trader --control --tick-ms 0 --seed "$seed" --record "$out/record.jsonl"
  store_sim_credentials soak-trader "$SIM_PASSWORD_FILE"
  control_url="$SIM_URL/__sim/control"
  broker_lines="broker_type = \"dxtrade\"
base_url = \"$SIM_URL\""
  header=dxTrade
else
  # Limit orders fill when the walk crosses them, and the walk steps only on
  # the chaos driver's ticks.
  start_tws_sim "$work" --control --market-fills --md-ms 0 --pnl-ms 0 --seed "$seed" --record "$out/record.jsonl"
  control_url=$SIM_CONTROL_URL
  broker_lines="broker_type = \"ibkr\"
base_url = \"\"
gateway_address = \"$SIM_ADDRESS\""
  header=IBKR
fi

# Hotkeys: two that buy or sell at the quote (they fill on the next step or
# at once) and two that rest 30 cents away (so cancels find working orders),
# and close_half. The repeat guard is off: the driver never repeats a key
# faster than the program answers, and every press must count.
cat >"$work/config.toml" <<TOML
[broker]
$broker_lines

[account]
allow_live = true

[tui]
refresh_ms = 100
repeat_guard_ms = 0
debug_log = "$work/debug.log"

[[hotkeys]]
key = "Shift+!"
action = "limit_buy"
quantity = 1

[[hotkeys]]
key = "Shift+@"
action = "limit_buy"
quantity = 2
price_offset = -0.30

[[hotkeys]]
key = "Alt+1"
action = "limit_sell"
quantity = 1
price_offset = 0.30

[[hotkeys]]
key = "Alt+2"
action = "limit_sell"
quantity = 1

[[hotkeys]]
key = "Shift+C"
action = "close_half"
TOML

# --- the program --------------------------------------------------------------
start_shell 200 50
rm -f "$work/pid"
cat >"$work/launch.sh" <<LAUNCH
sh -c 'echo \$\$ > "\$0"; exec "\$1" -c "\$2" 2>"\$3"' '$work/pid' '$TUI' '$work/config.toml' '$work/tui.err'
echo exit=\$?
LAUNCH
keys "sh '$work/launch.sh'" Enter
wait_for "$header" 20
pid=$(tui_pid)

header_line() { screen | head -1; }
link_live() { header_line | grep -qE ' CONNECTED( |$)'; }
# The status: the bottom line without the key help and the version after it.
status_line() { screen | tail -1 | sed -E 's/   ↑↓\/jk:select.*//; s/ +v[0-9]+\.[0-9]+\.[0-9]+ \(.*\)$//; s/^ //; s/ +$//'; }
# The order form's message: its line that says how the last Enter went.
form_message() { screen | grep -oE '(Sent: |Error: |Sending…|Not connected|Order for [A-Z]+ still pending|Enter valid [a-z]+|Over a limit)[^│]*' | tail -1 | sed -E 's/ +$//'; }

keys c
wait_until 90 "kelvaro-tui did not connect" link_live

# --- RSS sampler ---------------------------------------------------------------
(
  start=$(now_ms)
  while [[ -r /proc/$pid/status ]]; do
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || break
    [[ -n $rss ]] && echo "$(($(now_ms) - start)) $rss"
    sleep 2
  done
) >"$out/rss.txt" &
rss_pid=$!

# --- faults --------------------------------------------------------------------
node "$root/bench/soak_chaos.js" "$kind" "$control_url" "$seed" "$seconds" "$out/faults.jsonl" --gap-ms "$gap" \
  2>"$out/chaos.err" &
chaos_pid=$!

# --- keys ------------------------------------------------------------------------
presses="$out/presses.jsonl"
: >"$presses"
json_text() { node -e 'process.stdout.write(JSON.stringify(process.argv[1]))' "$1"; }
log_press() {  # KIND KEY TIME_MS STATUS
  printf '{"t":%s,"kind":"%s","key":%s,"status":%s}\n' "$3" "$1" "$(json_text "$2")" "$(json_text "$4")" >>"$presses"
}

# The status a press led to: the first one that is not "sending…" and, for
# a second, not the one from before the press (the same text may come
# again). An answer held back by the faults may take long: 25 s at most,
# and no more than 5 s past the end of the run.
settled_status() {
  local before=$1 reader=$2 since=$(now_ms) text
  local deadline=$((since + 25000 < run_end + 5000 ? since + 25000 : run_end + 5000))
  while true; do
    text=$($reader)
    if [[ $text != *ending…* && ( $text != "$before" || $(now_ms) -gt $((since + 1000)) ) ]]; then
      printf '%s' "$text"
      return
    fi
    (($(now_ms) < deadline)) || { printf '%s' "$text"; return; }
    sleep 0.1
  done
}

positions_focused() { ! focus_orders; }
focus_orders() { screen | grep -qE '┌ Orders \([0-9]+\)[^┐]*Tab:switch'; }
in_normal_mode() { ! screen | grep -qE '┌ (Order Entry|Switch Account|Configuration|Symbol|Message) '; }

press_order_hotkey() {
  local hotkeys=('!' '@' M-1 M-2 C) label t before
  label=${hotkeys[RANDOM % 5]}
  before=$(status_line)
  t=$(now_ms)
  keys "$label"
  log_press order "$label" "$t" "$(settled_status "$before" status_line)"
}

use_order_form() {
  local side t
  local sides=(b s)
  side=${sides[RANDOM % 2]}
  keys "$side"
  if ! poll 3 form_open; then return; fi
  keys "$((RANDOM % 3 + 1))"
  if ((RANDOM % 10 < 7)); then
    t=$(now_ms)
    keys Enter
    log_press order "form-$side-Enter" "$t" "$(settled_status "" form_message)"
  fi
  escape
}
form_open() { screen | grep -q 'Order Entry'; }

cancel_selected() {
  local before t
  focus_orders || keys Tab
  poll 2 focus_orders || return 0
  for ((i = RANDOM % 3; i > 0; i--)); do keys j; done
  sleep 0.2
  before=$(status_line)
  t=$(now_ms)
  keys x
  log_press cancel x "$t" "$(settled_status "$before" status_line)"
}

close_selected_position() {
  local before t
  if focus_orders; then keys Tab; fi
  poll 2 positions_focused || return 0
  local moves=(j k)
  keys "${moves[RANDOM % 2]}"
  sleep 0.2
  before=$(status_line)
  t=$(now_ms)
  keys x
  log_press order "x-position" "$t" "$(settled_status "$before" status_line)"
}

move_selection() {
  local moves=(j k Tab j k)
  keys "${moves[RANDOM % 5]}"
}

use_account_picker() {
  local before t
  keys a
  if ! poll 2 picker_open; then return 0; fi
  local moves=(j k)
  keys "${moves[RANDOM % 2]}"
  if ((RANDOM % 10 < 7)); then
    before=$(status_line)
    t=$(now_ms)
    keys Enter
    log_press switch Enter "$t" "$(settled_status "$before" status_line)"
    if picker_open; then escape; fi
  else
    escape
  fi
}
picker_open() { screen | grep -q '┌ Switch Account '; }

RANDOM=$seed
run_end=$(($(now_ms) + seconds * 1000))
while (($(now_ms) < run_end)); do
  kill -0 "$pid" 2>/dev/null || break
  roll=$((RANDOM % 100))
  if ((roll < 34)); then press_order_hotkey
  elif ((roll < 44)); then use_order_form
  elif ((roll < 57)); then cancel_selected
  elif ((roll < 59)); then close_selected_position
  elif ((roll < 74)); then move_selection
  elif ((roll < 80)); then use_account_picker
  else sleep "$((RANDOM % 3)).$((RANDOM % 10))"
  fi
  # A popup left open by a slow screen is closed before the next action.
  if ! in_normal_mode; then escape; fi
done

# --- settle ------------------------------------------------------------------------
wait "$chaos_pid" || echo "the chaos driver ended with an error: $(tail -3 "$out/chaos.err")" >&2
chaos_pid=
alive=no
if kill -0 "$pid" 2>/dev/null; then alive=yes; fi

relink() {
  link_live && return 0
  # LOST, or a reconnect waiting out its back-off: try at once.
  if header_line | grep -qE 'LOST|RECONNECTING'; then keys c; fi
  poll 5 link_live
}
settled=no
if [[ $alive == yes ]]; then
  poll 120 relink && settled=yes
  # Every account once, so that the program sees each account's orders
  # after the last change, then back to the first.
  if [[ $settled == yes ]]; then
    for move in j k; do
      keys a
      poll 3 picker_open || continue
      keys "$move"
      keys Enter
      poll 10 link_live
      sleep 2
      if ! in_normal_mode; then escape; fi
    done
    poll 60 relink || settled=no
  fi
  sleep 2
fi
alive_after_settle=no
if kill -0 "$pid" 2>/dev/null; then alive_after_settle=yes; fi

# The simulator's state, frozen now (no ticks, no faults).
if [[ $kind == dxtrade ]]; then
  for account in 10245671 10245672; do
    curl -sS --max-time 10 -X POST "$control_url" -d "{\"cmd\":\"account\",\"account\":$account}"
    echo
  done >"$out/sim_orders.jsonl"
else
  curl -sS --max-time 10 -X POST "$control_url" -d '{"cmd":"orders"}' >"$out/sim_orders.jsonl"
  echo >>"$out/sim_orders.jsonl"
fi

# --- quit, terminal ------------------------------------------------------------------
terminal=sane
if [[ $alive_after_settle == yes ]]; then
  if ! in_normal_mode; then escape; fi
  keys q
  if ! poll 20 screen_matches 'exit=[0-9]+'; then
    terminal="did not exit after q"
  else
    exit_line=$(screen | grep -oE 'exit=[0-9]+' | tail -1)
    [[ $exit_line == exit=0 ]] || terminal="ended with $exit_line"
    [[ $(tmx display -p -t e2e '#{alternate_on}') == 0 ]] || terminal="still on the alternate screen"
    [[ $(tmx display -p -t e2e '#{cursor_flag}') == 1 ]] || terminal="cursor still hidden"
    keys 'clear; stty -a | tr " ;" "\n\n" | grep -xE -- "-?(icanon|echo)" | tr "\n" " "; echo' Enter
    poll 5 screen_matches 'icanon echo' || terminal="raw mode left behind: $(screen | grep -E 'icanon' | head -1)"
  fi
else
  terminal="program gone before quit"
fi
kill "$rss_pid" 2>/dev/null
rss_pid=

sqlite3 -json "$HOME/.local/share/kelvaro/orders.db" \
  'SELECT id, account_id, order_id, version, instrument, side, status, quantity, filled_quantity, logged_at FROM orders ORDER BY id' \
  >"$out/journal.json" 2>"$out/journal.err" || true

cat >"$out/phase.json" <<JSON
{"kind":"$kind","seed":$seed,"seconds":$seconds,"aliveAtEnd":"$alive","linkBack":"$settled","aliveAfterSettle":"$alive_after_settle","terminal":$(json_text "$terminal")}
JSON
node "$root/bench/soak_check.js" "$out"
exit
}
