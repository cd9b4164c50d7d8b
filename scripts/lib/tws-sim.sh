# Starting the bundled TWS gateway simulator from a shell script, on free
# loopback ports. Source this file; it defines functions only.
#
#   start_tws_sim DIR [SIM OPTIONS...]
#     starts `kelvaro-sim tws --port 0` with the options, its output in
#     DIR/sim.out and DIR/sim.err, and waits for its "listening" line (and,
#     with --control, its "control" line). Sets SIM_PID, SIM_ADDRESS
#     ("127.0.0.1:PORT", the API port) and, with --control, SIM_CONTROL_URL.
#     Fails when the simulator does not come up in 20 s.
#   stop_tws_sim
#     ends the simulator started above (by its PID) and waits for it.

_tws_sim_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

start_tws_sim() {
  local dir=$1
  shift
  local wanted='^listening ' option
  for option in "$@"; do [[ $option == --control ]] && wanted='^control '; done
  node "$_tws_sim_root/sim/bin/kelvaro-sim.js" tws --port 0 "$@" >"$dir/sim.out" 2>"$dir/sim.err" &
  SIM_PID=$!
  local i
  for ((i = 0; i < 400; i++)); do
    if grep -q "$wanted" "$dir/sim.out" 2>/dev/null; then
      SIM_ADDRESS=$(sed -n 's/^listening //p' "$dir/sim.out")
      SIM_CONTROL_URL="http://$(sed -n 's/^control //p' "$dir/sim.out")/__sim/control"
      return 0
    fi
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "the TWS simulator did not start:" >&2
  cat "$dir/sim.err" >&2
  stop_tws_sim
  return 1
}

stop_tws_sim() {
  if [[ -n ${SIM_PID:-} ]]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=
  fi
}
