#!/usr/bin/env bash
# One trading session against the bundled DXtrade simulator, driven from the
# keyboard: connect, pick a position and see its quote, buy with the default
# Shift+! hotkey and watch it fill, place an order through the form, cancel
# it, close a position, try to switch to the live account, disconnect, quit.
# Every step is checked on the screen and, where it changes something at the
# broker, in the simulator's own state; at the end the order journal must hold
# the simulator's orders. Prices move only on the control commands below
# (--tick-ms 0), so every figure on the screen is known in advance.
# Runs in a keyring of its own. Usage: dxtrade_session.sh TUI SOURCE_DIR
source "$(dirname "$0")/private_keyring.sh" "$@"
source "$(dirname "$0")/tmux_lib.sh" "$1"
source "$2/scripts/lib/dxtrade-sim.sh"
source "$(dirname "$0")/dxtrade_control.sh"

trap 'stop_dxtrade_sim; cleanup' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

PAPER=10245671
LIVE=10245672

# The metrics box shows the simulator's figures for the current account, two
# decimals each. The simulator computes them from the latest quotes, so this
# holds only while no quote has moved since its last metrics push.
expect_metrics() {
  local lines
  lines=$(sim '{"cmd":"account"}' '((m) => [
      `Equity ${m.equity.toFixed(2)}     BP ${m.stockBuyingPower.toFixed(2)}     Open P&L ${m.openPl.toFixed(2)}`,
      `Day RPL ${m.dayClosedPl.toFixed(2)}     Margin ${m.initialMargin.toFixed(2)}`].join("\n"))(a.metrics)')
  while IFS= read -r line; do wait_for "$line"; done <<<"$lines"
}

# The orders table shows exactly the simulator's orders of the current
# account: their number in the title and one row per order with symbol, side,
# type, quantity, limit, fill price and status.
expect_orders() {
  local count patterns
  count=$(sim '{"cmd":"account"}' 'String(a.orders.length)')
  wait_for "Orders ($count)"
  patterns=$(sim '{"cmd":"account"}' 'a.orders.map((o) => {
      const money = (v) => (typeof v === "number" ? v.toFixed(2).replace(".", "\\.") : "--");
      const side = o.quantity > 0 ? "BUY" : "SELL";
      const qty = Math.abs(o.quantity).toFixed(1).replace(".", "\\.");
      return `│${symbol(o)} +${side} +${o.type} +${qty} +${money(o.limitPrice)} +${money(o.averagePrice)} +(\\S+ +)?${o.status} `;
    }).join("\n")')
  while IFS= read -r pattern; do wait_for_re "$pattern"; done <<<"$patterns"
}

# journal_matches_sim ROWS HOTKEY_ORDER: whether the journal rows (lines of
# account id, order id, symbol, version, status; by order id and version)
# hold every order of the paper account under its id and symbol, with its
# newest row at the simulator's version and status, no other order, and the
# hotkey order both working and completed.
journal_matches_sim() {
  JOURNAL_ROWS=$1 HOTKEY_ORDER=$2 sim_true '{"cmd":"account"}' '((rows) =>
      rows.every((r) => r.account === "'$PAPER'") &&
      new Set(rows.map((r) => r.id)).size === a.orders.length &&
      a.orders.every((o) => {
        const mine = rows.filter((r) => r.id === String(o.orderId));
        const last = mine[mine.length - 1];
        return last !== undefined && mine.every((r) => r.symbol === symbol(o)) &&
          last.version === String(o.version) && last.status === o.status;
      }) &&
      ["WORKING", "COMPLETED"].every((s) => rows.some((r) => r.id === process.env.HOTKEY_ORDER && r.status === s)))(
    process.env.JOURNAL_ROWS.split("\n").filter(Boolean).map((line) => {
      const [account, id, instrument, version, status] = line.split(" ");
      return { account, id, symbol: instrument, version, status };
    }))'
}

# No pings either: a silent server is where the stream thread must notice a
# disconnect within one read time-out (step 7).
start_dxtrade_sim "$work" e2e-trader --control --tick-ms 0 --ping-ms 0
store_sim_credentials e2e-trader "$SIM_PASSWORD_FILE"
cat >"$work/config.toml" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "$SIM_URL"

[account]
allow_live = false

[tui]
refresh_ms = 100
TOML
start_orders=$(sim '{"cmd":"account"}' 'a.orders.map((o) => o.orderId).join(" ")')
sim '{"cmd":"quote","symbol":"AAPL","bid":190.00,"ask":190.10}' >/dev/null
sim '{"cmd":"quote","symbol":"TSLA","bid":248.70,"ask":248.80}' >/dev/null

start_shell
run_tui
wait_for 'press c to connect'

# 1. Connect: the paper account with its metrics, positions and orders.
keys c
wait_for 'Connected to dxtrade' 30
wait_for "SIMPAPER01  PAPER  (2 accounts — a:switch)"
wait_for_highlighted 2 '^ CONNECTED $'
wait_for 'Positions (2) — Tab:switch'
# Last and Open P&L follow once the positions' quotes come ("--" before).
wait_for_re '│AAPL +100\.0 +18720\.00 +187\.20 +[^ ]+ +[^ ]+ +x:close'
wait_for_re '│TSLA +-50\.0 +-12420\.00 +248\.40 +[^ ]+ +[^ ]+ +x:close'
expect_metrics
expect_orders

# 2. Down selects the second position, Down again the first; the selected
# position's symbol becomes active and its quote is shown.
keys j
wait_for_highlighted 4 '^TSLA +-50\.0'
wait_for '  TSLA  Bid 248.70  Ask 248.80  Last 248.75  │  S-!:buy×1'
keys j
wait_for_highlighted 4 '^AAPL +100\.0'
wait_for '  AAPL  Bid 190.00  Ask 190.10  Last 190.05  │  S-!:buy×1'

# 3. Shift+! buys 1 AAPL at the ask on the screen, 190.10. Meanwhile the market
# has moved up out of the client's sight (its quote subscription is dropped
# first), so the order rests until the ask comes down to 190.05.
sim '{"cmd":"unsubscribe","quotes":["AAPL"]}' >/dev/null
sim '{"cmd":"quote","symbol":"AAPL","bid":190.40,"ask":190.50}' >/dev/null
# Pasted text never fires a hotkey: a bracketed paste of "!!!" on the main
# screen is dropped. Then the key is held (the terminal repeats it): one order.
mark=$(record_mark)
tmx set-buffer -- '!!!'
tmx paste-buffer -p -t e2e
sleep 0.5
keys '!' '!' '!' '!' '!' '!' '!' '!'
wait_for 'Buy AAPL ×1 @ 190.10 → order '
sim_expect '{"cmd":"account"}' 'fresh.length === 1 && symbol(fresh[0]) === "AAPL" && fresh[0].quantity === 1 &&
  fresh[0].limitPrice === 190.1 && fresh[0].type === "LIMIT" && fresh[0].status === "WORKING"' \
  "the hotkey order is not the one working buy of 1 AAPL at 190.10"
sim_expect '{"cmd":"record","since":'"$mark"'}' '((sent) => sent.length === 1 && JSON.parse(sent[0].body).quantity === 1 &&
    JSON.parse(sent[0].body).limitPrice === 190.1)(
  a.entries.filter((e) => e.kind === "http" && e.method === "POST" && e.path === "/api/orders/single"))' \
  "the hotkey order did not reach the simulator exactly once"
hotkey_order=$(sim '{"cmd":"account"}' 'String(fresh[0].orderId)')
wait_for "Buy AAPL ×1 @ 190.10 → order $hotkey_order "
wait_for_re '│AAPL +BUY +LIMIT +1\.0 +190\.10 +-- +WORKING '
expect_orders

sim '{"cmd":"quote","symbol":"AAPL","bid":189.95,"ask":190.05}' >/dev/null
wait_for_re '│AAPL +BUY +LIMIT +1\.0 +190\.10 +190\.05 +COMPLETED '
wait_for_re '│AAPL +101\.0 +18910\.05 +187\.23 '
sim_expect '{"cmd":"account"}' "fresh.length === 1 && fresh[0].orderId === $hotkey_order &&
  fresh[0].status === 'COMPLETED' && fresh[0].filledQuantity === 1 && fresh[0].averagePrice === 190.05" \
  "the hotkey order was not filled once at 190.05"
expect_metrics
expect_orders

# 4. The order form: "b" opens it on the selected AAPL with the focus on the
# quantity and the price taken from the quote the client holds (190.10); it
# subscribes the symbol again, so the form's quote line shows today's market.
# Quantity 5; the price cut back to its first digit and typed on to 185.50;
# time in force flipped to GTC; Enter sends.
keys b
wait_for ' Order Entry '
wait_for 'Symbol AAPL           Qty ▌   Price 190.10'
wait_for '  AAPL  Bid 189.95  Ask 190.05  Last 190.00'
keys 5 Tab BSpace BSpace BSpace BSpace BSpace 8 5 . 5 0
wait_for 'Symbol AAPL           Qty 5          Price 185.50▌'
keys Tab Tab Tab Space
wait_for_highlighted 4 '^ GTC $'
keys Enter
wait_for 'Sent: order '
sim_expect '{"cmd":"account"}' '((o) => fresh.length === 2 && symbol(o) === "AAPL" && o.quantity === 5 &&
    o.limitPrice === 185.5 && o.timeInForce === "GTC" && o.type === "LIMIT" && o.status === "WORKING")(
  fresh.find((o) => o.orderId !== '"$hotkey_order"'))' \
  "the form did not place one working GTC buy of 5 AAPL at 185.50"
form_order=$(sim '{"cmd":"account"}' "String(fresh.find((o) => o.orderId !== $hotkey_order).orderId)")
wait_for "Sent: order $form_order "
escape
wait_gone ' Order Entry '
wait_for_re '│AAPL +BUY +LIMIT +5\.0 +185\.50 +-- +WORKING '
expect_orders

# 5. Tab moves to the orders table and selects its first row; Down moves on
# to the form's order, unless that is the first row already (the table sorts
# by time to the second, so the hotkey order filled in the same second may
# come first), and "x" cancels it. Tab back to the positions (AAPL still selected) and "x"
# closes the AAPL position at the bid, 189.95: FIFO against the lots of 100
# at 187.20 and 1 at 190.05 that makes +274.90.
keys Tab
wait_for 'Orders (6) — Tab:switch'
wait_for_highlighted 4 '^AAPL +BUY +LIMIT +'
select_with j 4 '^AAPL +BUY +LIMIT +5\.0 +185\.50 +-- +WORKING ' 6
keys x
wait_for "Cancelling $form_order BUY AAPL ×5"
wait_for_re '│AAPL +BUY +LIMIT +5\.0 +185\.50 +-- +CANCELED '
sim_expect '{"cmd":"account"}' "a.orders.find((o) => o.orderId === $form_order).status === 'CANCELED'" \
  "the form's order is not canceled at the simulator"

keys Tab
wait_for 'Positions (2) — Tab:switch'
wait_for_highlighted 4 '^AAPL +101\.0 '
keys x
wait_for 'Closing AAPL SELL ×101'
wait_for 'Positions (1) — Tab:switch'
wait_gone_re '│AAPL +101\.0 '
wait_for_re '│AAPL +SELL +MARKET +101\.0 +-- +189\.95 +\+274\.90 +COMPLETED '
sim_expect '{"cmd":"account"}' 'a.positions.length === 1 && a.positions[0].quantity === -50 &&
  fresh.length === 3 && fresh.some((o) => symbol(o) === "AAPL" && o.type === "MARKET" && o.quantity === -101 &&
    o.legs[0].positionEffect === "CLOSING" && o.status === "COMPLETED" && o.averagePrice === 189.95) &&
  a.metrics.dayClosedPl === 274.9' \
  "the AAPL position was not closed with one sell of 101 at 189.95"
wait_for 'Day RPL 274.90'
expect_metrics
expect_orders

# 6. The account picker opens on the current (paper) account; Enter on the
# live account is refused without allow_live and the picker stays open.
mark=$(record_mark)
keys a
wait_for ' Switch Account '
wait_for "● $PAPER · SIMPAPER01 · PAPER"
wait_for_highlighted 6 "^● $PAPER · SIMPAPER01 · PAPER"
keys j
wait_for_highlighted 6 "^  $LIVE · SIMLIVE01 · LIVE"
keys Enter
wait_for "Blocked: $LIVE is a live account (enable allow_live to trade live)"
wait_for ' Switch Account '
escape
wait_gone ' Switch Account '
wait_for "SIMPAPER01  PAPER  (2 accounts — a:switch)"
sim_expect '{"cmd":"account"}' 'a.account === "'$PAPER'" && a.current' "the paper account is no longer current"
sim_expect '{"cmd":"record","since":'"$mark"'}' '!a.entries.some((e) => e.kind === "http" && e.path.startsWith("/api/accounts/switch"))' \
  "an account switch reached the simulator"

# 6b. The link: the push connection is reset. The header turns red LOST, then
# yellow RECONNECTING 1, and after a new login and handshake green CONNECTED
# again, with the same orders on screen.
orders_before=$(sim '{"cmd":"account"}' 'String(a.orders.length)')
sim '{"cmd":"close","mode":"reset"}' >/dev/null
wait_for_highlighted 1 '^ LOST $' 5
# A price hotkey on the dead picture is refused and places nothing.
keys '!'
wait_for_re 'Buy refused: the link is (lost|reconnecting)' 5
wait_for_highlighted 3 '^ RECONNECTING [0-9]+ $' 10
wait_for_highlighted 2 '^ CONNECTED $' 30
wait_for 'Reconnected to dxtrade' 5
sim_expect '{"cmd":"account"}' "a.orders.length === $orders_before" "an order reached the simulator while the link was down"
expect_orders

# 7. Disconnect: the screen empties, and the push connection ends: its stream
# thread notices the dropped receiver at its next heartbeat, at most one read
# time-out (5 s) later on this silent server.
keys d
wait_for ' Disconnected '
wait_for_highlighted 1 '^ DISCONNECTED $'
wait_for 'press c to connect'
wait_for 'Positions (0)'
wait_for 'Orders (0)'
wait_until 15 "the push connection is still open after the disconnect" \
  sim_true '{"cmd":"connections"}' 'a.connections.length === 0'

# 8. Quit.
keys q
expect_restored 0

# 9. The order journal agrees with the simulator.
journal="$HOME/.local/share/kelvaro/orders.db"
[[ -f $journal ]] || fail "no order journal at $journal"
rows=$(sqlite3 -separator ' ' "$journal" \
  'SELECT account_id, order_id, instrument, version, status FROM orders ORDER BY order_id, version')
journal_matches_sim "$rows" "$hotkey_order" || fail "the order journal does not match the simulator's orders: $rows"
echo "PASS"
