#!/usr/bin/env bash
# Start-up time of kelvaro-tui: from just before exec to the first frame,
# that is, until the header text "dxTrade" has arrived on a pseudo-terminal.
# The program is then quit with q. Target: <= 50 ms. Also prints the CPU
# time of the whole run, which a busy machine does not inflate.
# Usage: bench/startup_time.sh [path/to/kelvaro-tui] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tui=${1:-$root/build/normal/tui/kelvaro-tui}
runs=${2:-20}
[[ -x $tui ]] || { echo "no kelvaro-tui at $tui" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
printf '[broker]\nbase_url = "http://127.0.0.1:9"\n[tui]\nrefresh_ms = 100\n' >"$work/config.toml"

python3 - "$tui" "$work/config.toml" "$work/home" "$runs" <<'PY'
import fcntl, os, pty, select, statistics, struct, sys, termios, time

tui, config, home, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
env = dict(os.environ, HOME=home, TERM="xterm-256color", LANG="C.UTF-8")

def one_start():
    start = time.perf_counter()
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
        os.execve(tui, [tui, "-c", config], env)
    seen = b""
    first_frame = None
    while first_frame is None:
        ready, _, _ = select.select([master], [], [], 10)
        if not ready:
            raise SystemExit("no first frame within 10 s")
        seen += os.read(master, 65536)
        if b"dxTrade" in seen:
            first_frame = time.perf_counter() - start
    os.write(master, b"q")
    try:
        while os.read(master, 65536):
            pass
    except OSError:
        pass
    _, _, usage = os.wait4(pid, 0)
    os.close(master)
    return first_frame * 1000, (usage.ru_utime + usage.ru_stime) * 1000

one_start()  # warm the page cache
results = [one_start() for _ in range(runs)]
times = sorted(r[0] for r in results)
cpu = sorted(r[1] for r in results)
print(f"start-up to first frame over {runs} runs: median {statistics.median(times):.1f} ms, "
      f"min {times[0]:.1f} ms, max {times[-1]:.1f} ms (target <= 50 ms)")
print(f"CPU time of a whole run (start, first frame, quit): median {statistics.median(cpu):.1f} ms")
PY
