#!/usr/bin/env bash
# Benchmark (not a test): time from the start of the process to the first paint
# of its page, on a private Xvfb, for the kiosk and for a bare WebKitGTK window
# (build/bare-window-packed-page: the same packed page through the same kiosk://
# scheme, without the host's bridge, policy or start-up work). The two take
# turns, run after run; prints each run, both medians and their ratio.
#
#   tests/bench/startup.sh [runs]      (default 7 each; needs ./kiosk build)
#
# The Xvfb root is white (-wr), and so are an empty window and an empty web
# view; the page's global style sheet paints black, so the first poll that sees
# a sampled pixel that is neither white nor the toolkit's window grey is the
# first paint of the page.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${KIOSK_BUILD_DIR:-$ROOT/build}"
export KIOSK_BIN="$BUILD/kiosk" BARE_BIN="$BUILD/bare-window-packed-page" KIOSK_HELPERS="$ROOT/tests/helpers"
export KIOSK_BENCH_RUNS="${1:-7}"
for bin in "$KIOSK_BIN" "$BARE_BIN"; do
  [ -x "$bin" ] || { echo "build first (./kiosk build): $bin is missing" >&2; exit 1; }
done
exec tests/helpers/xvfb.sh -wr /usr/bin/python3 - <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.environ["KIOSK_HELPERS"])
from xscreen import XScreen

screen = XScreen()
BLANK = {(0xFF, 0xFF, 0xFF), (0xF6, 0xF5, 0xF4)}
# A grid of points over the 1080x1920 screen, read as one strip per row.
ROWS = [96 * i + 48 for i in range(20)]


def painted():
    for y in ROWS:
        row = screen.grab(0, y, 1080)
        if row and any(row.pixel(x, y) not in BLANK for x in range(8, 1080, 64)):
            return True
    return False


def first_paint(binary):
    data = tempfile.mkdtemp(prefix="kiosk-bench-")
    env = dict(os.environ, XDG_DATA_HOME=data)
    env.pop("KIOSK_UPDATE_TOKEN", None)
    while painted():  # the previous window must be gone
        time.sleep(0.01)
    start = time.monotonic()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = None
    while time.monotonic() - start < 20:
        if painted():
            took = time.monotonic() - start
            break
        time.sleep(0.005)
    proc.terminate()
    proc.wait(10)
    shutil.rmtree(data, ignore_errors=True)
    if took is None:
        raise SystemExit("%s: no paint within 20 s" % binary)
    return took * 1000


runs = int(os.environ["KIOSK_BENCH_RUNS"])
programs = {"kiosk": os.environ["KIOSK_BIN"], "bare window": os.environ["BARE_BIN"]}
times = {name: [] for name in programs}
for run in range(runs):
    for name, binary in programs.items():
        times[name].append(first_paint(binary))
    print("run %d: kiosk %.0f ms, bare window %.0f ms" % (run + 1, times["kiosk"][-1], times["bare window"][-1]), flush=True)
kiosk, bare = (statistics.median(times[name]) for name in programs)
print("median start to first paint over %d runs each: kiosk %.0f ms, bare window %.0f ms" % (runs, kiosk, bare))
print("kiosk / bare window: %.2f (goal: at most 1.2)" % (kiosk / bare))
PY
