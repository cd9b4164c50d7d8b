#!/usr/bin/env bash
# Runs every benchmark and latency harness once in a short form (a few
# samples, a second or two each) so that none can break unseen; the figures
# they print are judged by nobody here. Loopback only, like the harnesses.
# scripts/test runs it after the normal build's tests; the soak has its own
# short test in ctest (soak_short).
# Usage: bench/short_runs.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/short_runs.sh BUILD_DIR}" && pwd)
tui=$build/tui/kelvaro-tui
failed=()

run() {
  local name=$1; shift
  echo "=== bench short: $name"
  local start=$SECONDS
  if timeout 120 "$@" >"$log" 2>&1; then
    echo "ok ($((SECONDS - start)) s)"
  else
    echo "FAILED: $name"; tail -20 "$log"
    failed+=("$name")
  fi
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT

run kelvaro_bench "$build/bench/kelvaro_bench" --benchmark_min_time=0.001
run hotkey_latency "$root/bench/hotkey_latency.sh" "$build" --orders 5
run ibkr_order_latency "$build/bench/kelvaro_ibkr_order_latency" 200
run ibkr_quotes "$build/bench/kelvaro_ibkr_quotes" 5
run frame_while_hung "$build/bench/kelvaro_frame_while_hung" 2
run startup_time "$root/bench/startup_time.sh" "$tui" 2
run idle_cpu "$root/bench/idle_cpu.sh" "$tui" 2 idle
run memory_idle "$root/bench/memory_idle.sh" "$tui" 1 1

if ((${#failed[@]})); then
  echo "bench short runs failed: ${failed[*]}"
  exit 1
fi
echo "bench short runs: all ran"
