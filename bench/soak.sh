#!/usr/bin/env bash
# Fault soak: kelvaro-tui against each bundled simulator in turn while the
# simulator's faults are flipped at random (push closes and resets, silent
# periods, 5xx and slow answers, dropped order answers; TWS drops, cuts after
# N frames, 1100/1101/1102, silence, a rejected order) and keys are pressed
# at random (order hotkeys, the order form, cancels, selection, the account
# picker). At the end of each run: the program is alive and quits to a sane
# terminal; no order reached the simulator twice for one press; every order
# the simulator holds is in the journal at its last state; RSS stayed
# bounded; no refused action was reported as done. One PASS/FAIL line per
# invariant and simulator; exit status 1 when any fails.
#
# Usage: bench/soak.sh [--short] [--parallel] [--minutes N] [--seed N] [--only dxtrade|tws]
#                      [--out DIR] [path/to/kelvaro-tui]
#   --short    55 s of keys per simulator, seed 1, faults every 1 to 3 s, both
#              simulators at once (the CI form)
#   --parallel both simulators at once (each phase has its own tmux server,
#              HOME, keyring and simulator; they share only the machine)
#   --minutes  minutes per simulator (default 10)
#   --seed     seed of the faults and the keys (default: from the clock, printed)
#   --out      folder for the records, logs and figures (default: a new one in /tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=600 seed= only= out= gap=1500,6000 tui= parallel=
while (($#)); do
  case $1 in
    --short) seconds=55 seed=${seed:-1} gap=1000,3000 parallel=1 ;;
    --parallel) parallel=1 ;;
    --minutes) seconds=$(($2 * 60)); shift ;;
    --seed) seed=$2; shift ;;
    --only) only=$2; shift ;;
    --out) out=$2; shift ;;
    -h | --help) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) tui=$1 ;;
  esac
  shift
done
tui=${tui:-$root/build/normal/tui/kelvaro-tui}
seed=${seed:-$(($(date +%s) % 100000))}
[[ -x $tui ]] || { echo "no kelvaro-tui at $tui" >&2; exit 1; }
for tool in tmux node curl sqlite3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps)" >&2; exit 1; }
done
out=${out:-$(mktemp -d /tmp/kelvaro-soak.XXXXXX)}
mkdir -p "$out"

echo "soak: seed $seed, $seconds s per simulator, output in $out"
status=0
kinds=()
for kind in dxtrade tws; do
  if [[ -z $only || $only == "$kind" ]]; then kinds+=("$kind"); fi
done
if [[ -n $parallel ]]; then
  # The phases wait on keys, faults and the link far more than they compute:
  # side by side they take the time of one. Each one's lines follow its name.
  pids=()
  for kind in "${kinds[@]}"; do
    bash "$root/bench/soak_phase.sh" "$tui" "$kind" "$seed" "$seconds" "$out/$kind" "$gap" >"$out/$kind.log" 2>&1 &
    pids+=($!)
  done
  for i in "${!kinds[@]}"; do
    wait "${pids[$i]}" || status=1
    echo "== ${kinds[$i]}"
    cat "$out/${kinds[$i]}.log"
  done
else
  for kind in "${kinds[@]}"; do
    echo "== $kind"
    bash "$root/bench/soak_phase.sh" "$tui" "$kind" "$seed" "$seconds" "$out/$kind" "$gap" || status=1
  done
fi
echo "soak: $([[ $status == 0 ]] && echo PASS || echo FAIL) (seed $seed; records in $out)"
exit $status
