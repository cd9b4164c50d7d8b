#!/usr/bin/env bash
# Idle CPU use of kelvaro-tui: started in a private tmux server with
# refresh_ms 100 and no keys; utime + stime of the whole process (every
# thread) from /proc/PID/stat over the sampling time, as a percentage of one
# core. Target: <= 0.5 %.
#
# Usage: bench/idle_cpu.sh [path/to/kelvaro-tui] [seconds] [idle|ibkr|dxtrade]
#   idle     not connected (the default)
#   ibkr     connected to the bundled TWS simulator (no P&L ticks): the link
#            watch asks for TWS's time every 5 s, the streams poll
#   dxtrade  connected to the bundled DXtrade simulator with quote ticks off:
#            pings every 5 s both ways, keep-alives, the session refresh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tui=${1:-$root/build/normal/tui/kelvaro-tui}
seconds=${2:-30}
mode=${3:-idle}
[[ -x $tui ]] || { echo "no kelvaro-tui at $tui" >&2; exit 1; }
case $mode in idle | ibkr | dxtrade) ;; *) echo "unknown mode $mode" >&2; exit 2 ;; esac
source "$root/scripts/lib/tws-sim.sh"
source "$root/scripts/lib/dxtrade-sim.sh"

work=$(mktemp -d)
socket="kelvaro-idle-$$"
tmx() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmx kill-server 2>/dev/null || true
  stop_tws_sim
  stop_dxtrade_sim
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
chmod 700 "$work/home"

launch=("$tui" -c "$work/config.toml")
case $mode in
  idle) printf '[broker]\nbase_url = "http://127.0.0.1:9"\n[tui]\nrefresh_ms = 100\n' >"$work/config.toml" ;;
  ibkr)
    start_tws_sim "$work" --pnl-ms 0
    printf '[broker]\nbroker_type = "ibkr"\nbase_url = ""\ngateway_address = "%s"\n[tui]\nrefresh_ms = 100\n' \
      "$SIM_ADDRESS" >"$work/config.toml"
    ;;
  dxtrade)
    start_dxtrade_sim "$work" idle-trader --tick-ms 0
    printf '[broker]\nbroker_type = "dxtrade"\nbase_url = "%s"\n[tui]\nrefresh_ms = 100\n' "$SIM_URL" >"$work/config.toml"
    # The credentials live in a private keyring session around the program.
    launch=("$root/scripts/with-test-keyring" bash -c 'source "$1"; store_sim_credentials idle-trader "$2"; shift 2; exec "$@"'
            idle "$root/scripts/lib/dxtrade-sim.sh" "$SIM_PASSWORD_FILE" "${launch[@]}")
    ;;
esac

printf '%q ' "${launch[@]}" >"$work/launch"
HOME="$work/home" LANG=C.UTF-8 tmx new-session -d -s idle -x 120 -y 40 "bash '$work/launch'"
for _ in $(seq 200); do
  tmx capture-pane -p -t idle | grep -qE 'dxTrade|IBKR' && break
  sleep 0.05
done
tmx capture-pane -p -t idle | grep -qE 'dxTrade|IBKR' || { echo "kelvaro-tui did not start" >&2; exit 1; }
pid=$(pgrep -n -f -- "$tui -c $work/config.toml")
if [[ $mode != idle ]]; then
  tmx send-keys -t idle c
  for _ in $(seq 600); do
    tmx capture-pane -p -t idle | grep -qE ' CONNECTED( |$)' && break
    sleep 0.05
  done
  tmx capture-pane -p -t idle | grep -qE ' CONNECTED( |$)' || { tmx capture-pane -p -t idle | head -3 >&2; echo "kelvaro-tui did not connect" >&2; exit 1; }
fi
sleep 2  # past the start and the connect

# utime + stime in clock ticks (fields 14 and 15; the name in field 2 may hold blanks).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
before=$(cpu_ticks "$pid")
start=$(date +%s.%N)
sleep "$seconds"
after=$(cpu_ticks "$pid")
end=$(date +%s.%N)
tmx send-keys -t idle q

awk -v t="$((after - before))" -v hz="$hz" -v s="$start" -v e="$end" -v m="$mode" 'BEGIN {
  elapsed = e - s
  printf "idle CPU (%s): %.3f %% of one core (%d ticks at %d Hz over %.1f s; target <= 0.5 %%)\n",
         m, 100 * t / hz / elapsed, t, hz, elapsed
}'
