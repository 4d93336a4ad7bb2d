#!/usr/bin/env bash
# Benchmark (not a test): the page-side round trip of the command bridge in the
# real host: `remote_support_enabled` (answered in place) called from the page's
# script, from the call to its answered promise. 1,000 calls timed one by one,
# then as 100 batches of 10 and 10 batches of 100 timed whole, since the page's
# clock has coarse steps (1 ms in WebKitGTK). Prints mean, median and 99th
# percentile. Goal: under 1 ms.
#
#   tests/bench/bridge-roundtrip.sh        (needs ./kiosk build)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export KIOSK_BUILD_DIR="${KIOSK_BUILD_DIR:-$ROOT/build}" KIOSK_E2E="$ROOT/tests/e2e/host"
[ -x "$KIOSK_BUILD_DIR/kiosk" ] || { echo "build the kiosk first (./kiosk build)" >&2; exit 1; }
exec tests/helpers/xvfb.sh /usr/bin/python3 - <<'PY'
import os, shutil, statistics, sys, tempfile

sys.path.insert(0, os.environ["KIOSK_E2E"])
from driver import Driver

CALLS = 1000
BATCHINGS = [[100, 10], [10, 100]]  # batches, calls per batch
SCRIPT = """
const [calls, batchings, done] = arguments;
const call = () => window.__KIOSK_NATIVE__.invoke('remote_support_enabled');
(async () => {
  for (let i = 0; i < 100; i++) await call();  // warm-up
  let step = Infinity;
  for (let i = 0, a = performance.now(); i < 10000; i++) {
    const b = performance.now();
    if (b > a) { step = Math.min(step, b - a); a = b; }
  }
  const single = [];
  for (let i = 0; i < calls; i++) {
    const t = performance.now();
    if ((await call()) !== false) throw new Error('unexpected answer');
    single.push(performance.now() - t);
  }
  const batched = [];
  for (const [batches, perBatch] of batchings) {
    const perCall = [];
    for (let b = 0; b < batches; b++) {
      const t = performance.now();
      for (let i = 0; i < perBatch; i++) await call();
      perCall.push((performance.now() - t) / perBatch);
    }
    batched.push(perCall);
  }
  done({ single, batched, step });
})().catch((e) => done({ error: String(e) }));
"""

data = tempfile.mkdtemp(prefix="kiosk-bridge-bench-")
driver = Driver(data)
try:
    driver.session.set_script_timeout(120)
    got = driver.session.execute_async_script(SCRIPT, CALLS, BATCHINGS)
finally:
    driver.close()
    shutil.rmtree(data, ignore_errors=True)
if "error" in got:
    raise SystemExit(got["error"])
def summary(times):
    times = sorted(times)
    p99 = times[int(round(0.99 * (len(times) - 1)))]
    return "mean %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms" % (
        statistics.mean(times), statistics.median(times), p99, times[-1])


print("page clock step: %.3f ms" % got["step"])
print("one by one, %d calls: %s" % (len(got["single"]), summary(got["single"])))
for (batches, per_batch), per_call in zip(BATCHINGS, got["batched"]):
    print("%d batches of %d, per call: %s" % (batches, per_batch, summary(per_call)))
print("goal: under 1 ms per round trip")
PY
