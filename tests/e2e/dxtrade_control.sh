# Shared by the end-to-end scripts that drive the DXtrade simulator: its
# control endpoint from the shell. Source it after tmux_lib.sh and
# scripts/lib/dxtrade-sim.sh; SIM_URL must be set before the first call.
command -v curl >/dev/null || fail "curl is needed for the simulator's control endpoint"

# sim COMMAND_JSON [EXPRESSION]: sends one control command. Prints the answer,
# or the value of the JavaScript EXPRESSION over it: `a` is the answer,
# `fresh` its orders that were not there at the start, `symbol(o)` an order's
# symbol. Text values print as they are, others as JSON.
sim() {
  local answer
  answer=$(curl -sS --max-time 10 --fail-with-body -X POST "$SIM_URL/__sim/control" -d "$1") ||
    fail "control command $1 failed: $answer"
  if (($# < 2)); then
    printf '%s\n' "$answer"
    return
  fi
  SIM_START_ORDERS=${start_orders:-} node -e '
    const a = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const start = (process.env.SIM_START_ORDERS || "").split(" ").filter(Boolean).map(Number);
    const fresh = (a.orders || []).filter((o) => !start.includes(o.orderId));
    const symbol = (o) => o.legs[0].instrument;
    const value = eval(process.argv[1]);
    console.log(typeof value === "string" ? value : JSON.stringify(value));' "$2" <<<"$answer" ||
    fail "could not evaluate $2 over $answer"
}

# sim_true COMMAND_JSON EXPRESSION: whether the EXPRESSION over the answer is true.
sim_true() { [[ $(sim "$1" "$2") == true ]]; }

# sim_expect COMMAND_JSON EXPRESSION WHAT: fails with WHAT unless it is.
sim_expect() { sim_true "$1" "$2" || fail "$3 (simulator: $(sim "$1" | head -c 4000))"; }

# The sequence number of the newest recorded request, for "record" with "since".
record_mark() { sim '{"cmd":"record"}' 'String(a.entries.length ? a.entries[a.entries.length - 1].seq : 0)'; }
