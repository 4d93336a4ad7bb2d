"""The front end's own time around one card approval in the real host, against
the native approval's time: the purchase record written before the charge, the
checkout runner around the native command, the evidence puts into the native
journal, and the record cleared. Run by tests/bench/payment-frontend.sh."""

import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../e2e/host"))
from driver import Driver  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

RUNS = int(os.environ.get("BENCH_RUNS", "100"))
STORE = "6cebf258-e375-44b1-9b23-24cdb796384b"

ONE = """
const [amount, storeId, done] = arguments;
(async () => {
  const a = window.__kioskAutomation;
  const now = () => performance.now();
  const attemptId = crypto.randomUUID();
  const puts = [];
  let nativeMs = 0;
  const t0 = now();
  const record = await a.purchaseWal.beginPurchaseWal({
    clientOrderId: crypto.randomUUID(), fingerprint: "fnv1a32:00000000:0", method: "card", amount });
  const t1 = now();
  const result = await a.terminalCheckout.runTerminalCheckout({
    attemptId, amount,
    request: async () => {
      const s = now();
      const r = await window.__KIOSK_NATIVE__.invoke("request_payment",
        { request: { amount, payment_method: "card", installment: 0 } });
      nativeMs = now() - s;
      return r;
    },
    record: (state, r) => puts.push(a.recordTerminalIncident(state, amount, "card", r, attemptId, storeId)),
  });
  const t2 = now();
  await Promise.all(puts);
  const t3 = now();
  await a.purchaseWal.clearPurchaseWal(record);
  const t4 = now();
  return { ok: result.success, record: t1 - t0, runner: t2 - t1 - nativeMs, native: nativeMs,
           evidence: t3 - t2, clear: t4 - t3 };
})().then(done, (e) => done({ error: String(e) }));
"""


def main():
    data_home = tempfile.mkdtemp(prefix="kiosk-pay-bench-")
    driver = Driver(data_home)
    try:
        d = driver.session
        d.set_script_timeout(60)
        # The host has opened its start page itself.
        WebDriverWait(d, 15).until(lambda d: d.execute_script("return !!window.__kioskAutomation"))
        runs = []
        for i in range(RUNS + 3):
            run = d.execute_async_script(ONE, 4500, STORE)
            if "error" in run or not run["ok"]:
                raise SystemExit("approval failed: %s" % run)
            if i >= 3:  # the first runs warm up the page and the journal files
                runs.append(run)
        # The page's clock ticks in whole milliseconds: means over many runs
        # see below the tick, medians do not.
        med = {k: statistics.mean(r[k] for r in runs) for k in ("record", "runner", "native", "evidence", "clear")}
        own = med["record"] + med["runner"] + med["evidence"] + med["clear"]
        print("card approvals: %d against the agent simulator (mean ms)" % len(runs))
        print("  purchase record write   %7.2f" % med["record"])
        print("  runner around the call  %7.2f" % med["runner"])
        print("  evidence puts waited    %7.2f" % med["evidence"])
        print("  purchase record clear   %7.2f" % med["clear"])
        print("  front end's own time    %7.2f" % own)
        print("  native approval         %7.2f" % med["native"])
    finally:
        driver.close()
        shutil.rmtree(data_home, ignore_errors=True)


if __name__ == "__main__":
    main()
