#!/usr/bin/env bash
# Benchmark (not a test): time from the start of the kiosk process to the first
# paint of its page, over several runs, on a private Xvfb. Prints each run and
# the median.
#
#   tests/bench/startup.sh [runs]      (default 7; needs a built ./build/kiosk)
#
# The Xvfb root is white (-wr), and so are an empty window and an empty web
# view; the page's global style sheet paints black, so the first poll that sees
# a sampled pixel that is neither white nor the toolkit's window grey is the
# first paint of the page.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export KIOSK_BIN="${KIOSK_BUILD_DIR:-$ROOT/build}/kiosk"
export KIOSK_BENCH_RUNS="${1:-7}"
[ -x "$KIOSK_BIN" ] || { echo "build the kiosk first (./kiosk build)" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1080x1920x24 -wr -nolisten tcp" /usr/bin/python3 - <<'PY'
import ctypes, os, shutil, statistics, subprocess, tempfile, time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(display)
ZPIXMAP, ALL_PLANES = 2, 0xFFFFFFFF
BLANK = {0xFFFFFF, 0xF6F5F4}
# A grid of points over the 1080x1920 screen, read as one strip per row.
ROWS = [96 * i + 48 for i in range(20)]

def painted():
    for y in ROWS:
        img = x11.XGetImage(display, root, 0, y, 1080, 1, ALL_PLANES, ZPIXMAP)
        if not img:
            continue
        try:
            for x in range(8, 1080, 64):
                if x11.XGetPixel(img, x, 0) & 0xFFFFFF not in BLANK:
                    return True
        finally:
            # XDestroyImage calls the image's destroy function (f.destroy_image).
            funcs = ctypes.cast(img + 0x58, ctypes.POINTER(ctypes.c_void_p))
            ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(funcs[1])(img)
    return False

runs = int(os.environ["KIOSK_BENCH_RUNS"])
times = []
for run in range(runs):
    data = tempfile.mkdtemp(prefix="kiosk-bench-")
    env = dict(os.environ, XDG_DATA_HOME=data)
    env.pop("KIOSK_UPDATE_TOKEN", None)
    while painted():  # the previous window must be gone
        time.sleep(0.01)
    start = time.monotonic()
    proc = subprocess.Popen([os.environ["KIOSK_BIN"]], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        raise SystemExit("run %d: no paint within 20 s" % (run + 1))
    times.append(took * 1000)
    print("run %d: %.0f ms" % (run + 1, took * 1000), flush=True)
print("median start to first paint: %.0f ms over %d runs" % (statistics.median(times), runs))
PY
