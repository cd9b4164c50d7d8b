# Starting the bundled DXtrade simulator from a shell script, on a free
# loopback port, with credentials of its own. Source this file; it defines
# functions only.
#
#   start_dxtrade_sim DIR USER [SIM OPTIONS...]
#     makes a random password, writes it to DIR/sim-password (mode 0600),
#     starts the simulator with that user and password and waits for its
#     "listening" line. Sets SIM_PID, SIM_URL ("http://127.0.0.1:PORT") and
#     SIM_PASSWORD_FILE. Fails when the simulator does not come up in 20 s.
#   stop_dxtrade_sim
#     ends the simulator started above (by its PID) and waits for it.
#   store_sim_credentials USER PASSWORD_FILE
#     saves the user name and password as kelvaro-tui's keyring entries, in
#     whatever Secret Service session this shell runs in.

_dxtrade_sim_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

start_dxtrade_sim() {
  local dir=$1 user=$2
  shift 2
  SIM_PASSWORD_FILE="$dir/sim-password"
  (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=\n' >"$SIM_PASSWORD_FILE")
  node "$_dxtrade_sim_root/sim/bin/kelvaro-sim.js" dxtrade --port 0 --user "$user" \
    --password-file "$SIM_PASSWORD_FILE" "$@" >"$dir/sim.out" 2>"$dir/sim.err" &
  SIM_PID=$!
  local i line
  for ((i = 0; i < 400; i++)); do
    line=$(grep -m1 '^listening ' "$dir/sim.out" 2>/dev/null || true)
    if [[ -n $line ]]; then
      SIM_URL="http://${line#listening }"
      return 0
    fi
    kill -0 "$SIM_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "the simulator did not start:" >&2
  cat "$dir/sim.err" >&2
  stop_dxtrade_sim
  return 1
}

stop_dxtrade_sim() {
  if [[ -n ${SIM_PID:-} ]]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=
  fi
}

store_sim_credentials() {
  local user=$1 password_file=$2
  printf '%s' "$user" | secret-tool store --label="kelvaro username" service kelvaro username username
  secret-tool store --label="kelvaro password" service kelvaro username password <"$password_file"
}
