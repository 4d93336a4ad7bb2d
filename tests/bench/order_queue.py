"""The offline order queue in the real host (not a test): 1,000 paid orders go
into the queue one by one and come out again, each change a whole queue
mutation as the page runs it (load and merge, capacity check, durable journal
write, read-back, mirror). The queue is held at a steady depth: filled to the
depth, then one order in and the oldest out, then drained. Against each change
stands a bare native write of the same bytes (open, append, fdatasync, close in
the same folder), and the journal's growth against those bytes. No store is
connected, so none of the order provider's loops touch the queue. Run by
tests/bench/order-queue.sh; BENCH_ORDERS (default 1000) and BENCH_DEPTHS
(default "1 20") set the run."""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../e2e/host"))
from driver import APP, Driver  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

ORDERS = int(os.environ.get("BENCH_ORDERS", "1000"))
DEPTHS = [int(x) for x in os.environ.get("BENCH_DEPTHS", "1 20").split()]

# Runs a list of changes ["add", n] / ["remove", n] one after another; answers,
# per change, its time and the bytes of the queue record it left (0 when the
# queue became empty, which clears the journal scope instead of writing it).
CHANGES = """
const [changes, done] = arguments;
(async () => {
  const q = window.__kioskAutomation.offlineQueue;
  const b = (window.__orderBench ??= { held: [] });
  const entry = (n) => ({
    id: crypto.randomUUID(),
    createdAt: new Date(Date.UTC(2026, 0, 1) + n * 1000).toISOString(),
    offlineOrderNumber: "OFF-" + String((n % 999) + 1).padStart(3, "0"),
    lanDelivery: { state: "pending", attempts: 0, lastError: "POS_RECEIPT_NOT_CONFIRMED" },
    syncAttempts: 0,
    params: {
      storeId: "6cebf258-e375-44b1-9b23-24cdb796384b",
      deviceOrderToken: "5f".repeat(32),
      items: [
        { menu_id: "a01d954c-8458-74b6-c4da-c5970a98f491", menu_name: "아메리카노", quantity: 2,
          unit_price: 4800, total_price: 9600, selected_options: [
            { group_id: "temp", group_name: "온도", choice_id: "ice", choice_name: "아이스", price: 0 },
            { group_id: "shot", group_name: "샷 추가", choice_id: "shot_1", choice_name: "1샷", price: 500 }] },
        { menu_id: "5a4cdd2f-6c1b-7b9d-1f2e-2d7c1c3b9a10", menu_name: "소금빵", quantity: 1,
          unit_price: 3500, total_price: 3500, selected_options: [] }],
      subtotal: 13100, discount: 0, total: 13100, paymentMethod: "card", pickupType: "takeout",
      customerPhone: null,
      cardInfo: { kicc_terminal: { approval_no: String(10000000 + n), transaction_id: "T" + n,
        transaction_date: "260101120000", card_name: "테스트카드", card_no: "5361-48**-****-1234",
        raw: "RQ01=0000;RQ07=13100;".repeat(8) }, kiosk_pager_number: "12" },
      b2bCompanyId: null, orderPrefix: "A", barcodeCode: null, userCouponCode: null,
      rewardDrinkExclude: 0, stampCouponIds: [], pagerNumber: "12", inumberRedemption: null,
    },
  });
  const recordBytes = () => b.held.length === 0 ? 0 : new TextEncoder().encode(JSON.stringify({
    version: 1, operationId: "kiosk-offline-order-queue-v1", updatedAt: new Date().toISOString(),
    orders: b.held })).length;
  const out = [];
  for (const [kind, n] of changes) {
    let t;
    if (kind === "add") {
      const e = entry(n);
      t = performance.now();
      await q.enqueueOfflineOrder(e);
      t = performance.now() - t;
      b.held.push(e);
    } else {
      const e = b.held.shift();
      t = performance.now();
      await q.removeOfflineOrder(e.id);
      t = performance.now() - t;
    }
    // One load of the scope through the bridge, untimed for the change: the
    // mutation makes two (its own and the read-back) around its write.
    let load = performance.now();
    await window.__KIOSK_NATIVE__.invoke("terminal_wal_load", { scope: "offline-order-queue" });
    load = performance.now() - load;
    out.push({ kind, ms: t, load, bytes: recordBytes(), depth: b.held.length });
  }
  return { out, mirror: (localStorage.getItem("kiosk_offline_order_queue") || "").length };
})().then(done, (e) => done({ error: String(e) }));
"""


def bare_write(folder, sizes):
    """Seconds of each open-append-fdatasync-close of `size` bytes and a line feed."""
    path = os.path.join(folder, "bench-bare.jsonl")
    times = []
    for size in sizes:
        data = b"x" * size + b"\n"
        start = time.perf_counter()
        fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
        os.write(fd, data)
        os.fdatasync(fd)
        os.close(fd)
        times.append(time.perf_counter() - start)
    os.unlink(path)
    return times


def plan(depth):
    """The changes of one run: fill to `depth`, then one in and the oldest out, then drain."""
    changes = []
    for n in range(ORDERS):
        changes.append(["add", n])
        if n >= depth - 1:
            changes.append(["remove", n])
    changes += [["remove", 0]] * (2 * ORDERS - len(changes))
    return changes


def one_depth(d, folder, journal, depth):
    changes = plan(depth)
    size = lambda: os.path.getsize(journal) if os.path.exists(journal) else 0  # noqa: E731
    runs, grown, counted, peak, compactions = [], 0, 0, 0, 0
    # One change per call, so that the journal's growth is seen per write.
    for change in changes:
        before = size()
        answer = d.execute_async_script(CHANGES, [change])
        if "error" in answer:
            raise SystemExit("queue change failed: %s" % answer["error"])
        after = size()
        peak = max(peak, after)
        [run] = answer["out"]
        runs.append(run)
        if run["bytes"] == 0:
            continue
        if after >= before:
            grown += after - before
            counted += run["bytes"]
        else:
            compactions += 1
    assert runs[-1]["depth"] == 0, runs[-1]
    writes = [r["bytes"] for r in runs if r["bytes"] > 0]
    bare = bare_write(folder, writes)
    mean = lambda xs: statistics.mean(xs) if xs else float("nan")  # noqa: E731
    adds = [r["ms"] for r in runs if r["kind"] == "add"]
    removes = [r["ms"] for r in runs if r["kind"] == "remove" and r["bytes"] > 0]
    clears = [r["ms"] for r in runs if r["kind"] == "remove" and r["bytes"] == 0]
    print("steady depth %d: %d orders in and out, %d changes" % (depth, ORDERS, len(runs)))
    print("  enqueue              mean %7.2f ms   median %5.0f ms   p90 %5.0f ms" % (
        mean(adds), statistics.median(adds), sorted(adds)[len(adds) * 9 // 10]))
    if removes:
        print("  remove (rewrite)     mean %7.2f ms   median %5.0f ms   p90 %5.0f ms" % (
            mean(removes), statistics.median(removes), sorted(removes)[len(removes) * 9 // 10]))
    print("  remove of the last   mean %7.2f ms   (%d, the scope cleared)" % (mean(clears), len(clears)))
    print("  bare native write    mean %7.2f ms   of the same bytes (%d writes)" % (mean(bare) * 1000, len(bare)))
    print("  queue record         mean %7.0f bytes per write" % mean(writes))
    print("  native journal load  mean %7.2f ms   through the bridge (a change makes two)" % mean(
        [r["load"] for r in runs if r["bytes"] > 0]))
    print("  journal growth       %.2f bytes per record byte over %d writes; peak file %d bytes, %d compactions" % (
        grown / counted, len(writes) - compactions, peak, compactions))


def run(d, folder):
    journal = os.path.join(folder, "terminal_operations_v1.jsonl")
    d.set_script_timeout(300)
    d.get(APP)
    WebDriverWait(d, 15).until(lambda d: d.execute_script("return !!window.__kioskAutomation?.offlineQueue"))
    d.execute_async_script(CHANGES, [["add", 0], ["remove", 0]])  # warms the page and the journal file
    for depth in DEPTHS:
        one_depth(d, folder, journal, depth)


def main():
    data_home = tempfile.mkdtemp(prefix="kiosk-queue-bench-")
    driver = Driver(data_home)
    try:
        run(driver.session, os.path.join(data_home, "com.pernavik.kiosk"))
    finally:
        driver.close()
        shutil.rmtree(data_home, ignore_errors=True)


if __name__ == "__main__":
    main()
