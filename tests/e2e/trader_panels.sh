#!/usr/bin/env bash
# The trader's panels against the bundled DXtrade simulator, on a 160x45
# terminal where the depth ladder and the time & sales sit beside the tables:
# type a symbol into the prompt and make it active, see its ladder and prints
# follow the simulator's market, open the ladder as a popup, request a short
# locate and accept its offer, cancel every working order with the bulk
# hotkey (a first press that another key drops, then a confirmed one), and
# flatten every position. Prices move only on the control commands below
# (--tick-ms 0), so every figure on the screen is the simulator's last one.
# Runs in a keyring of its own. Usage: trader_panels.sh TUI SOURCE_DIR
source "$(dirname "$0")/private_keyring.sh" "$@"
source "$(dirname "$0")/tmux_lib.sh" "$1"
source "$2/scripts/lib/dxtrade-sim.sh"
source "$(dirname "$0")/dxtrade_control.sh"

trap 'stop_dxtrade_sim; cleanup' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

PAPER=10245671

# A price as the panels show it: two decimals.
money() { printf '%.2f' "$1"; }

# tick_until EXPRESSION: sends market ticks until the JavaScript EXPRESSION
# over one tick's answer is true (at most 20 ticks); prints its value then.
# `m(type)` is the body of the tick's message of that type (or []).
tick_until() {
  local i value
  for ((i = 0; i < 20; i++)); do
    value=$(sim '{"cmd":"tick"}' '((m) => { const v = ('"$1"'); return v ? v : ""; })(
        (type) => (a.messages.find((x) => x.type === type) || { body: [] }).body)')
    if [[ -n $value ]]; then
      printf '%s\n' "$value"
      return
    fi
  done
  fail "20 ticks went by without $1"
}

# expect_ladder_follows: one tick, and the ladder's best ask and best bid
# (black on red and on green) show the simulator's new ORDER book.
expect_ladder_follows() {
  local best
  best=$(tick_until '((b) => b && `${b.asks[0].price} ${b.bids[0].price}`)(
      m("LADDER").find((l) => l.orderBookSymbol.symbol === "MSFT" && l.orderBookSymbol.modelFilter === "ORDER"))')
  wait_for_highlighted 1 "^ +$(money "${best% *}")$" 5
  wait_for_highlighted 2 "^ +$(money "${best#* }")$" 5
}

start_dxtrade_sim "$work" e2e-trader --control --tick-ms 0 --ping-ms 0 --locate-quote-ms 200
store_sim_credentials e2e-trader "$SIM_PASSWORD_FILE"
cat >"$work/config.toml" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "$SIM_URL"

[account]
allow_live = false

[tui]
refresh_ms = 100

[[hotkeys]]
key = "Shift+K"
action = "cancel_all"

[[hotkeys]]
key = "Shift+F"
action = "flatten_all"
TOML
start_orders=$(sim '{"cmd":"account"}' 'a.orders.map((o) => o.orderId).join(" ")')

start_shell 160 45
run_tui
keys c
wait_for 'Connected to dxtrade' 30
wait_for 'Positions (2) — Tab:switch'
wait_for '┌ Depth '
wait_for '┌ Time & Sales '
wait_for 'no active symbol — press / to choose one'

# 1. The symbol prompt: "MS" finds Microsoft once typing pauses; Down
# highlights it, the line above the help names what Enter makes active, and
# Enter does: the quote line, the ladder and the tape follow MSFT.
keys /
wait_for ' Symbol '
keys M S
wait_for_re 'MSFT +Microsoft Corporation +STOCK'
wait_for 'Enter → MS'
keys Down
wait_for_re 'Enter → MSFT'
keys Enter
wait_gone ' Symbol '
wait_for 'Active symbol MSFT'
wait_for '┌ Depth MSFT '
wait_for '┌ Time & Sales MSFT '
sim_expect '{"cmd":"subscribe"}' '((s) => s.quotes.includes("MSFT") && s.depth.includes("MSFT") && s.timeAndSales.includes("MSFT"))(a.subscriptions)' \
  "MSFT's quote, depth and prints are not all subscribed"

# 2. The market moves: after each tick the ladder's best rows show the
# simulator's book, and a print the simulator sends is on top of the tape
# with its time, price, size and exchange, the count in the title growing.
expect_ladder_follows
expect_ladder_follows
print=$(tick_until '((s) => s && s.list.length > 0 && ((p) =>
    `${new Date(p.time).toISOString().slice(11, 23)} ${p.price} ${p.size} ${p.exchangeCode} ${s.list.length}`)(
    s.list[s.list.length - 1]))(m("TIME_AND_SALE").find((s) => s.symbol === "MSFT"))')
read -r time price size exchange count <<<"$print"
wait_for_re "│ ${time} +$(money "$price") +${size} +${exchange} +│"
wait_for_re '┌ Time & Sales MSFT \([0-9]+\) '

# 3. The ladder as a popup: "o" opens it over the tables, "o" closes it.
keys o
wait_for 'o/Esc:close  t:time & sales'
keys o
wait_gone 'o/Esc:close  t:time & sales'

# 4. A short locate of 300 MSFT: the offer comes, "a" accepts it, and the
# simulator holds the accepted locate.
keys g
wait_for ' Short Locates '
keys 3 0 0 Enter
wait_for 'Locate requested: MSFT ×300'
wait_for_re '│? *[0-9A-Za-z-]+ +MSFT +300 +Quoted ' 10
keys Down
keys a
wait_for_re 'Accept sent: locate [^ ]+ MSFT ×300'
wait_for_re ' MSFT +300 +Accepted ' 10
sim_expect '{"cmd":"account"}' 'a.shortLocates.length === 1 && a.shortLocates[0].symbol === "MSFT" &&
  a.shortLocates[0].requestedQuantity === 300 &&
  ["LOCATE_OFFER_ACCEPTED", "LOCATE_FILLED"].includes(a.shortLocates[0].state)' \
  "the simulator does not hold one accepted locate of 300 MSFT"
escape
wait_gone ' Short Locates '

# 5. Cancel-all: the first Shift+K names what would be sent; another key
# drops it and nothing is cancelled. Then Shift+K twice cancels the one
# working order, once. A key pressed again within repeat_guard_ms (300 ms)
# counts as held, so the confirming press waits half a second.
working=$(sim '{"cmd":"account"}' 'String(a.orders.filter((o) => o.status === "WORKING").map((o) => o.orderId))')
[[ $working =~ ^[0-9]+$ ]] || fail "the simulator should start with one working order, not '$working'"
keys K
wait_for "Cancel 1 working order of $PAPER (AAPL ×1)? Press Shift+K again within 2 s"
keys j
wait_for 'Cancel all not confirmed: another key was pressed — nothing sent'
sim_expect '{"cmd":"account"}' "a.orders.find((o) => o.orderId === $working).status === 'WORKING'" \
  "an unconfirmed cancel-all cancelled the order"
mark=$(record_mark)
keys K
wait_for "Cancel 1 working order of $PAPER (AAPL ×1)? Press Shift+K again within 2 s"
sleep 0.5
keys K
wait_for 'Cancelled 1 of 1'
wait_for_re '│AAPL +BUY +LIMIT +100\.0 +185\.00 +-- +CANCELED '
sim_expect '{"cmd":"record","since":'"$mark"'}' \
  'a.entries.filter((e) => e.kind === "http" && e.method === "DELETE" && e.path.startsWith("/api/orders/cancel")).length === 1' \
  "the working order was not cancelled exactly once"

# 6. Flatten-all: Shift+F twice closes both positions, one closing order each.
keys F
wait_for "Close 2 positions of $PAPER (AAPL SELL ×100, TSLA BUY ×50)? Press Shift+F again within 2 s"
sleep 0.5
keys F
wait_for 'Close orders sent for 2 of 2 positions'
wait_for 'Positions (0) — Tab:switch'
sim_expect '{"cmd":"account"}' 'a.positions.length === 0 && fresh.length === 2 &&
  fresh.every((o) => o.legs[0].positionEffect === "CLOSING" && o.status === "COMPLETED") &&
  fresh.some((o) => symbol(o) === "AAPL" && o.quantity === -100) &&
  fresh.some((o) => symbol(o) === "TSLA" && o.quantity === 50)' \
  "the positions were not closed with one order each"

keys q
expect_restored 0
echo "PASS"
