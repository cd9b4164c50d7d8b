#!/usr/bin/env bash
# One trading session against the bundled TWS gateway simulator, driven from
# the keyboard: connect, see the paper account's positions and orders, buy
# through the order form and watch the order fill when the simulator is told
# to fill it, cancel the working order placed in TWS, switch to the live
# account (allowed here) and see its positions, disconnect, quit. Then a
# second run without allow_live, where the switch to the live account is
# blocked. On the way: the selected position's quote, the default buy hotkey at
# the ask rounded to the tick, and `x` closing the position at the bid.
# Fills happen only on the control command (--manual-fills) and quotes move
# only on the control command `quote` (--md-ms 0), so every figure on the
# screen is known in advance. IBKR needs no credentials, so no
# keyring is involved. Usage: ibkr_session.sh TUI SOURCE_DIR
source "$(dirname "$0")/tmux_lib.sh" "$1"
SOURCE_DIR=$2
command -v curl >/dev/null || fail "curl is needed for the simulator's control endpoint"

PAPER=DU1234567
LIVE=U7654321

source "$SOURCE_DIR/scripts/lib/tws-sim.sh"
trap 'stop_tws_sim; cleanup' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# sim COMMAND_JSON [EXPRESSION]: sends one control command. Prints the answer,
# or the value of the JavaScript EXPRESSION over it (`a` is the answer); text
# values print as they are, others as JSON.
sim() {
  local answer
  answer=$(curl -sS --max-time 10 --fail-with-body -X POST "$SIM_CONTROL_URL" -d "$1") ||
    fail "control command $1 failed: $answer"
  if (($# < 2)); then
    printf '%s\n' "$answer"
    return
  fi
  node -e '
    const a = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const value = eval(process.argv[1]);
    console.log(typeof value === "string" ? value : JSON.stringify(value));' "$2" <<<"$answer" ||
    fail "could not evaluate $2 over $answer"
}
sim_true() { [[ $(sim "$1" "$2") == true ]]; }
sim_expect() { sim_true "$1" "$2" || fail "$3 (simulator: $(sim "$1" | head -c 4000))"; }

ibkr_config() {
  cat >"$work/config.toml" <<TOML
[broker]
broker_type = "ibkr"
base_url = "http://127.0.0.1:9"
gateway_address = "$SIM_ADDRESS"

[account]
allow_live = $1

[tui]
refresh_ms = 100
TOML
}

start_tws_sim "$work" --control --manual-fills --md-ms 0 || fail "the TWS simulator did not start"
ibkr_config true
start_shell
run_tui ' IBKR '
wait_for 'press c to connect'

# 1. Connect: the paper account (the first managed one), its two positions and
# the two working orders placed in TWS (all accounts' open orders).
keys c
wait_for 'Connected to ibkr' 30
wait_for "$PAPER  PAPER  (2 accounts — a:switch)"
wait_for_highlighted 2 '^ CONNECTED $'
wait_for 'Positions (2) — Tab:switch'
wait_for_re '│AAPL +100\.0 +15025\.00 +150\.25 '
wait_for_re '│MSFT +-20\.0 +8210\.00 +410\.50 '
wait_for_re '│MSFT +BUY +LIMIT +50\.0 +300\.50 +-- +WORKING '
# Order 12 belongs to the live account U7654321: TWS lists it, the paper
# account's screen does not.
wait_for 'Orders (1) ─'

# 2. The order form on the selected AAPL position: its quote line shows the
# live quote, and the price is filled in from the ask. Buy 5 at 149.50 instead,
# day order. It rests (fills are manual) until the simulator is told to fill it.
select_with j 4 '^AAPL +100\.0 '
sim '{"cmd":"quote","symbol":"AAPL","bid":150.00,"ask":150.04,"bidSize":300,"askSize":200}' >/dev/null
wait_for_re 'AAPL +Bid 150\.00 ×300 +Ask 150\.04 ×200 '
keys b
wait_for ' Order Entry '
wait_for_re 'Symbol AAPL +Qty ▌ +Price 150\.04 +│'
# An emptied price is filled in again, so the last digit kept is typed over.
keys 5 Tab BSpace BSpace BSpace BSpace BSpace 4 9 . 5 0
wait_for_re 'Qty 5 +Price 149\.50▌'
keys Enter
wait_for 'Sent: Order 1001 submitted'
escape
wait_gone ' Order Entry '
sim_expect '{"cmd":"orders"}' 'a.orders.some((o) => o.orderId === 1001 && o.account === "'$PAPER'" &&
  o.symbol === "AAPL" && o.action === "BUY" && o.quantity === 5 && o.orderType === "LMT" && o.lmtPrice === 149.5 &&
  o.tif === "DAY" && o.status === "Submitted") && a.orders.length === 3' \
  "the form did not place one working buy of 5 AAPL at 149.50"
wait_for_re '│AAPL +BUY +LIMIT +5\.0 +149\.50 +-- +WORKING '

sim '{"cmd":"fill","orderId":1001}' >/dev/null
wait_for_re '│AAPL +BUY +LIMIT +5\.0 +149\.50 +149\.50 +FILLED '
# The next position poll (every ten seconds) shows the bought shares.
wait_for_re '│AAPL +105\.0 +15772\.50 +150\.21 ' 15

# 3. Cancel the working MSFT order placed in TWS: Tab to the orders table,
# select it, x.
keys Tab
wait_for 'Orders (2) — Tab:switch'
select_with j 4 '^MSFT +BUY +LIMIT +50\.0 +300\.50 +-- +WORKING ' 6
keys x
wait_for 'Cancelling 11 BUY MSFT ×50'
wait_for_re '│MSFT +BUY +LIMIT +50\.0 +300\.50 +-- +CANCELLED '
sim_expect '{"cmd":"orders"}' 'a.orders.find((o) => o.orderId === 11).status === "Cancelled"' \
  "order 11 is not cancelled at the simulator"
keys Tab
wait_for 'Positions (2) — Tab:switch'

# 3b. The link: TWS restarts and refuses connections for 3 s. The header
# turns red LOST, yellow RECONNECTING n while the attempts are refused, then
# green CONNECTED with the same orders (the client id is kept).
sim '{"cmd":"restart","seconds":3}' >/dev/null
wait_for_highlighted 1 '^ LOST $' 5
wait_for_highlighted 3 '^ RECONNECTING [0-9]+ $' 10
wait_for_highlighted 2 '^ CONNECTED $' 30
wait_for 'Reconnected to ibkr' 5
wait_for_re '│MSFT +BUY +LIMIT +50\.0 +300\.50 +-- +CANCELLED '
wait_for_re '│AAPL +BUY +LIMIT +5\.0 +149\.50 +149\.50 +FILLED '

# 3c. The default buy hotkey (Shift+!) sends exactly one limit order for 1
# share at the ask, rounded down to the 0.01 tick; `x` on the AAPL position
# closes all 105 shares with a limit at the bid, and the status line names it.
sim '{"cmd":"quote","symbol":"AAPL","bid":150.01,"ask":150.03}' >/dev/null
wait_for_re 'AAPL +Bid 150\.01 ×[0-9]+ +Ask 150\.03 '
sim '{"cmd":"quote","symbol":"AAPL","ask":150.09}' >/dev/null
wait_for_re 'Ask 150\.09 '
keys '!'
wait_for 'Buy AAPL ×1 @ 150.09 → Order'
sim_expect '{"cmd":"orders"}' 'a.orders.filter((o) => o.symbol === "AAPL" && o.action === "BUY" && o.quantity === 1).length === 1 &&
  a.orders.find((o) => o.symbol === "AAPL" && o.quantity === 1).lmtPrice === 150.09' \
  "the hotkey did not place exactly one buy of 1 AAPL at 150.09"
keys x
wait_for 'Closing AAPL SELL ×105 → SELL 105 AAPL LMT 150.01'
sim_expect '{"cmd":"orders"}' 'a.orders.some((o) => o.symbol === "AAPL" && o.action === "SELL" && o.quantity === 105 &&
  o.orderType === "LMT" && o.lmtPrice === 150.01)' "x did not send a sell of 105 AAPL at the bid"

# 4. Switch to the live account (allow_live is on): the picker opens on the
# paper account, Down and Enter switch; the position poll then follows the new
# account and the screen shows its SPY position.
keys a
wait_for ' Switch Account '
wait_for_highlighted 6 "^● $PAPER · $PAPER · PAPER"
keys j
wait_for_highlighted 6 "^  $LIVE · $LIVE · LIVE"
keys Enter
wait_for "Switching to $LIVE"
wait_gone ' Switch Account '
wait_for "$LIVE  LIVE  (2 accounts — a:switch)" 15
wait_for 'Positions (1) — Tab:switch' 15
wait_for_re '│SPY +10\.0 +5000\.00 +500\.00 '

# 5. Disconnect: the screen empties and the simulator sees the connection go.
keys d
wait_for ' Disconnected '
wait_for_highlighted 1 '^ DISCONNECTED $'
wait_for 'press c to connect'
wait_until 10 "the TWS connection is still open after the disconnect" \
  sim_true '{"cmd":"connections"}' 'a.connections.length === 0'

# 6. Quit.
keys q
expect_restored 0

# 7. Without allow_live the switch to the live account is refused and the
# picker stays open.
ibkr_config false
run_tui ' IBKR '
keys c
wait_for 'Connected to ibkr' 30
wait_for "$PAPER  PAPER  (2 accounts — a:switch)"
keys a
wait_for ' Switch Account '
keys j
wait_for_highlighted 6 "^  $LIVE · $LIVE · LIVE"
keys Enter
wait_for "Blocked: $LIVE is a live account (enable allow_live to trade live)"
wait_for ' Switch Account '
escape
wait_gone ' Switch Account '
wait_for "$PAPER  PAPER  (2 accounts — a:switch)"
keys q
expect_restored 0
echo "PASS"
