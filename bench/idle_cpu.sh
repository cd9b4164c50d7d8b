#!/usr/bin/env bash
# Idle CPU use of kelvaro-tui: started in a private tmux server with
# refresh_ms 100, not connected, no keys; utime + stime from /proc/PID/stat
# over the sampling time, as a percentage of one core. Target: <= 0.5 %.
# Usage: bench/idle_cpu.sh [path/to/kelvaro-tui] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tui=${1:-$root/build/normal/tui/kelvaro-tui}
seconds=${2:-30}
[[ -x $tui ]] || { echo "no kelvaro-tui at $tui" >&2; exit 1; }

work=$(mktemp -d)
socket="kelvaro-idle-$$"
tmx() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home"
printf '[broker]\nbase_url = "http://127.0.0.1:9"\n[tui]\nrefresh_ms = 100\n' >"$work/config.toml"

HOME="$work/home" LANG=C.UTF-8 tmx new-session -d -s idle -x 120 -y 40 \
  "sh -c 'echo \$\$ > \"\$0\"; exec \"\$1\" -c \"\$2\"' '$work/pid' '$tui' '$work/config.toml'"
for _ in $(seq 100); do
  tmx capture-pane -p -t idle | grep -q dxTrade && break
  sleep 0.05
done
tmx capture-pane -p -t idle | grep -q dxTrade || { echo "kelvaro-tui did not start" >&2; exit 1; }
pid=$(cat "$work/pid")
sleep 1  # past the start

# utime + stime in clock ticks (fields 14 and 15; the name in field 2 may hold blanks).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
before=$(cpu_ticks "$pid")
start=$(date +%s.%N)
sleep "$seconds"
after=$(cpu_ticks "$pid")
end=$(date +%s.%N)
tmx send-keys -t idle q

awk -v t="$((after - before))" -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN {
  elapsed = e - s
  printf "idle CPU: %.3f %% of one core (%d ticks at %d Hz over %.1f s; target <= 0.5 %%)\n",
         100 * t / hz / elapsed, t, hz, elapsed
}'
