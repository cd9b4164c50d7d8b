#!/usr/bin/env bash
# Memory and idle CPU of kelvaro-tui with a large session: connected to the
# bundled DXtrade simulator in a private tmux server (160x45, so the side
# panel shows the active symbol's depth and prints), with ORDERS orders in
# the session, quotes on 50 symbols and depth on one. Then it sends nothing
# for SECONDS and reads /proc/PID: VmRSS, VmHWM and utime + stime of every
# thread over that time, as a percentage of one core at refresh_ms 100.
# Targets: RSS <= 25 MB, idle CPU <= 0.5 %.
#
# Usage: bench/memory_idle.sh [path/to/kelvaro-tui] [seconds] [orders]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tui=${1:-$root/build/normal/tui/kelvaro-tui}
seconds=${2:-30}
order_count=${3:-10000}
[[ -x $tui ]] || { echo "no kelvaro-tui at $tui" >&2; exit 1; }
source "$root/scripts/lib/dxtrade-sim.sh"

work=$(mktemp -d)
socket="kelvaro-memory-$$"
tmx() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmx kill-server 2>/dev/null || true
  stop_dxtrade_sim
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
chmod 700 "$work/home"

fail() { echo "memory_idle: $*" >&2; exit 1; }
wait_for() {  # wait_for REGEX WHAT
  for _ in $(seq 400); do
    tmx capture-pane -p -t mem | grep -qE "$1" && return 0
    sleep 0.05
  done
  tmx capture-pane -p -t mem | head -5 >&2
  fail "$2"
}
control() { curl -sS --max-time 60 --fail-with-body -X POST "$SIM_URL/__sim/control" --data-binary "@$1" >/dev/null || fail "control $(head -c 200 "$1")"; }

start_dxtrade_sim "$work" memory-trader --control --tick-ms 0
printf '[broker]\nbroker_type = "dxtrade"\nbase_url = "%s"\n[tui]\nrefresh_ms = 100\n' "$SIM_URL" >"$work/config.toml"
launch=("$root/scripts/with-test-keyring" bash -c 'source "$1"; store_sim_credentials memory-trader "$2"; shift 2; exec "$@"'
        memory "$root/scripts/lib/dxtrade-sim.sh" "$SIM_PASSWORD_FILE" "$tui" -c "$work/config.toml")
printf '%q ' "${launch[@]}" >"$work/launch"
HOME="$work/home" LANG=C.UTF-8 tmx new-session -d -s mem -x 160 -y 45 "bash '$work/launch'"
wait_for 'dxTrade' "kelvaro-tui did not start"
pid=$(pgrep -n -f -- "$tui -c $work/config.toml")
tmx send-keys -t mem c
wait_for ' CONNECTED( |$)' "kelvaro-tui did not connect"

# The active symbol: its depth and prints are subscribed by the side panel.
tmx send-keys -t mem / && sleep 0.3 && tmx send-keys -t mem -l AAPL && sleep 0.5 && tmx send-keys -t mem Enter
sleep 1

# order_count finished orders in the session, and quotes on 50 symbols.
printf '{"cmd":"bulkOrders","count":%d}' "$order_count" >"$work/orders.json"
symbols=AAPL
for i in $(seq 1 49); do symbols+=$(printf ',S%03d' "$i"); done
printf '{"cmd":"subscribe","quotes":["%s"]}' "${symbols//,/\",\"}" >"$work/subscribe.json"
control "$work/orders.json"
control "$work/subscribe.json"
printf '{"cmd":"tick"}' >"$work/tick.json"
for _ in 1 2 3; do control "$work/tick.json"; sleep 0.3; done
sleep 3  # the orders applied, journalled and drawn

field() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$pid/status"; }
cpu_ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
rss_before=$(field VmRSS)
before=$(cpu_ticks)
start=$(date +%s.%N)
if [[ -n ${KELVARO_PERF:-} ]]; then perf record -F 999 -g -o "$KELVARO_PERF" -p "$pid" -- sleep "$seconds" >/dev/null 2>&1; else sleep "$seconds"; fi
after=$(cpu_ticks)
end=$(date +%s.%N)
rss_after=$(field VmRSS)
hwm=$(field VmHWM)
rss_parts="anonymous $(field RssAnon) kB, files $(field RssFile) kB, shared $(field RssShmem) kB; threads $(field Threads)"
if [[ -n ${KELVARO_SMAPS:-} ]]; then cp "/proc/$pid/smaps" "$KELVARO_SMAPS"; fi
shown=$(tmx capture-pane -p -t mem | grep -c 'S0[0-9][0-9]\|AAPL' || true)
tmx send-keys -t mem q

awk -v t="$((after - before))" -v hz="$hz" -v s="$start" -v e="$end" -v n="$order_count" \
    -v r0="$rss_before" -v r1="$rss_after" -v h="$hwm" -v shown="$shown" -v parts="$rss_parts" 'BEGIN {
  elapsed = e - s
  printf "session: %d orders, quotes on 50 symbols, depth on AAPL (%d screen lines name them)\n", n, shown
  printf "RSS: %.1f MB at the start of the idle time, %.1f MB at its end, peak %.1f MB (target <= 25 MB)\n",
         r0 / 1024, r1 / 1024, h / 1024
  printf "RSS at the end: %s\n", parts
  printf "idle CPU: %.3f %% of one core (%d ticks at %d Hz over %.1f s; target <= 0.5 %%)\n",
         100 * t / hz / elapsed, t, hz, elapsed
}'
