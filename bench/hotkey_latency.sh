#!/usr/bin/env bash
# Hotkey latency of kelvaro-tui against the bundled DXtrade simulator, over
# warm connections on loopback: from the buy hotkey "!" written to the
# terminal to the order request received by the simulator, p50 and p99 over
# 200 orders, next to the round trip of our own HTTP client on a warm
# connection in the same run (target: hotkey p99 <= 3 x round-trip p99). It
# prints the figures and judges nothing. It builds nothing; build the Release
# binaries first:
#   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKELVARO_BUILD_TESTS=OFF
#   cmake --build build/release --target kelvaro-tui kelvaro_hotkey_latency
# The harness runs in a private keyring session (scripts/with-test-keyring).
# Usage: bench/hotkey_latency.sh [BUILD_DIR] [--orders N] [--gap-ms N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
if [[ $# -gt 0 && $1 != --* ]]; then
  build=$1
  shift
fi
tui=$build/tui/kelvaro-tui
harness=$build/bench/kelvaro_hotkey_latency
for binary in "$tui" "$harness"; do
  [[ -x $binary ]] || { echo "no $binary: build kelvaro-tui and kelvaro_hotkey_latency in $build first" >&2; exit 1; }
done
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" 2>/dev/null ||
  echo "warning: $build is not a Release build; its figures are not comparable" >&2

exec "$root/scripts/with-test-keyring" "$harness" --tui "$tui" --sim "$root/sim/bin/kelvaro-sim.js" "$@"
