"""The offline order queue in the real host (not a test): paid orders as the
checkout queues them (three lines with option ids, the receipt snapshot, the
card agent's reply; about 2.8 KB each) go into the queue and come out again,
each change a whole queue mutation as the page runs it. The queue is filled to
a depth, then held there for BENCH_CHANGES changes (one order in, the oldest
out), which are the ones timed, then drained. Against each timed change stands
a bare native write of the same bytes (open, append, fdatasync, close in the
same folder), made right after it. No store is connected, so none of the order
provider's loops touch the queue.

For each depth one line: "depth D: change mean X ms, bare write Y ms, ratio R",
then the split of a change: the host's journal commands timed on their own
through the bridge (a load, and a write of the record as it stands), and what
is left, which is the page's own work (merging, the size check, the mirror).
Run by tests/bench/order-queue.sh; BENCH_DEPTHS (default "1 50 150") and
BENCH_CHANGES (default 100) set the run."""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../e2e/host"))
from driver import APP, Driver  # noqa: E402

from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

DEPTHS = [int(x) for x in os.environ.get("BENCH_DEPTHS", "1 50 150").split()]
CHANGES = int(os.environ.get("BENCH_CHANGES", "100"))
SCOPE = "offline-order-queue"

# The entry as the checkout queues it; `n` makes every one distinct.
ENTRY = """
const entry = (n) => {
  const option = (group, groupName, choice, choiceName, price) => ({
    group_id: group, group_name: groupName, choice_id: choice, choice_name: choiceName, price });
  const uuid = (k) => "7c9e6679-7425-40de-944b-" + String(k).padStart(12, "0");
  const items = [
    { menu_id: uuid(1), menu_name: "아이스 아메리카노", quantity: 2, unit_price: 5300, total_price: 10600,
      selected_options: [option(uuid(11), "온도", uuid(111), "아이스", 0),
        option(uuid(12), "샷 추가", uuid(121), "1샷", 500), option(uuid(13), "사이즈", uuid(131), "톨", 0)] },
    { menu_id: uuid(2), menu_name: "카페라떼", quantity: 1, unit_price: 5800, total_price: 5800,
      selected_options: [option(uuid(21), "우유", uuid(211), "오트", 500),
        option(uuid(22), "시럽", uuid(221), "바닐라", 300)] },
    { menu_id: uuid(3), menu_name: "소금빵", quantity: 1, unit_price: 3500, total_price: 3500,
      selected_options: [option(uuid(31), "데우기", uuid(311), "데워 주세요", 0)] },
  ];
  // The card agent's reply, as the checkout keeps it with the terminal's evidence.
  const raw = { RQ01: "D1", RQ04: "5361-48**-****-1234", RQ07: "19900", MSG: "정상승인", SUC: "00",
    RS04: "0000", RS07: "260101120000", RS08: String(n).padStart(12, "0"), RS09: String(10000000 + n),
    RS12: "신한카드" };
  return {
    id: crypto.randomUUID(),
    createdAt: new Date(Date.UTC(2026, 0, 1) + n * 1000).toISOString(),
    offlineOrderNumber: "OFF-" + String((n % 999) + 1).padStart(3, "0"),
    lanDelivery: { state: "pending", attempts: 0, lastError: "POS_RECEIPT_NOT_CONFIRMED" },
    syncAttempts: 0,
    params: {
      storeId: "6cebf258-e375-44b1-9b23-24cdb796384b",
      deviceOrderToken: "5f".repeat(32),
      items,
      subtotal: 19900, discount: 0, total: 19900, paymentMethod: "card", pickupType: "takeout",
      customerPhone: null,
      cardInfo: {
        kicc_terminal: { approval_no: String(10000000 + n), transaction_id: "T" + String(n).padStart(11, "0"),
          transaction_date: "260101120000", card_name: "테스트카드", card_no: "5361-48**-****-1234",
          payment_method: "credit", evidence_status: "complete", raw },
        receipt_snapshot: { version: 1, subtotal: 19900, discount: 0, discountLines: [], total: 19900,
          items: [{ name: "아이스 아메리카노", qty: 2, unitPrice: 5300, options: "아이스, 1샷, 톨" },
            { name: "카페라떼", qty: 1, unitPrice: 5800, options: "오트, 바닐라" },
            { name: "소금빵", qty: 1, unitPrice: 3500, options: "데워 주세요" }] },
        kiosk_pager_number: "12",
      },
      b2bCompanyId: null, orderPrefix: "A", barcodeCode: null, userCouponCode: null,
      rewardDrinkExclude: 0, stampCouponIds: [], pagerNumber: "12", inumberRedemption: null,
    },
  };
};
"""

# Runs a list of changes ["add", n] / ["remove", id] one after another;
# answers, per change, its time, and for an add the entry's id and bytes. The
# page may load itself again meanwhile (the idle screen's return), so the
# queue's contents are kept by the caller, not in the page.
RUN = (
    """
const [changes, done] = arguments;
"""
    + ENTRY
    + """
(async () => {
  for (let i = 0; !window.__kioskAutomation?.offlineQueue; i++) {
    if (i > 200) throw new Error("no automation hook");
    await new Promise((r) => setTimeout(r, 50));
  }
  const q = window.__kioskAutomation.offlineQueue;
  const out = [];
  for (const [kind, n] of changes) {
    let t;
    if (kind === "add") {
      const e = entry(n);
      t = performance.now();
      await q.enqueueOfflineOrder(e);
      t = performance.now() - t;
      out.push({ ms: t, id: e.id, bytes: new TextEncoder().encode(JSON.stringify(e)).length });
    } else {
      t = performance.now();
      await q.removeOfflineOrder(n);
      t = performance.now() - t;
      out.push({ ms: t });
    }
  }
  return out;
})().then(done, (e) => done({ error: String(e) }));
"""
)
# The queue record around its entries, as the page writes it.
RECORD_FRAME = len('{"version":1,"operationId":"kiosk-offline-order-queue-v1","updatedAt":"2026-01-01T00:00:00.000Z","orders":[]}')

# The host's two journal commands alone, through the bridge: a load of the
# scope, and a write of the record just loaded (the same operation, so the
# queue is unchanged).
NATIVE = """
const [scope, rounds, done] = arguments;
(async () => {
  const n = window.__KIOSK_NATIVE__;
  const loads = [], writes = [];
  for (let i = 0; i < rounds; i++) {
    let t = performance.now();
    const record = await n.invoke("terminal_wal_load", { scope });
    loads.push(performance.now() - t);
    if (record === null) continue;
    t = performance.now();
    await n.invoke("terminal_wal_write", { scope, record });
    writes.push(performance.now() - t);
  }
  return { loads, writes };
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
    return times


class Queue:
    """The queue as this run has made it: ids and entry sizes, oldest first."""

    def __init__(self, d):
        self.d, self.held = d, []

    def run(self, changes):
        out = self.d.execute_async_script(RUN, changes)
        if isinstance(out, dict) and "error" in out:
            raise SystemExit("queue change failed: %s" % out["error"])
        for change, r in zip(changes, out):
            if change[0] == "add":
                self.held.append((r["id"], r["bytes"]))
            else:
                self.held.pop(0)
            held = self.held
            r["bytes"] = RECORD_FRAME + sum(b for _, b in held) + len(held) - 1 if held else 0
            r["depth"] = len(held)
        return out

    def add(self, n):
        return self.run([["add", n]])

    def remove_oldest(self, count=1):
        return self.run([["remove", i] for i, _ in self.held[:count]])


def one_depth(d, q, folder, depth, first):
    n = first
    for _ in range(depth - 1):
        q.add(n)
        n += 1
    timed, bare = [], []
    for i in range(CHANGES):
        # Between depth-1 and depth: one in, then the oldest out.
        if i % 2 == 0:
            timed += q.add(n)
            n += 1
        else:
            timed += q.remove_oldest()
        # Right after, so that the machine's and the disk's drift hits both alike.
        bare += bare_write(folder, [timed[-1]["bytes"]])
    if len(q.held) < depth:
        q.add(n)
        n += 1
    native = d.execute_async_script(NATIVE, SCOPE, 20)
    if "error" in native:
        raise SystemExit("journal command failed: %s" % native["error"])
    q.remove_oldest(len(q.held))
    os.unlink(os.path.join(folder, "bench-bare.jsonl"))
    bare = [t * 1000 for t in bare]
    change_ms = statistics.mean(r["ms"] for r in timed)
    bare_ms = statistics.mean(bare)
    print("depth %d: change mean %.2f ms, bare write %.2f ms, ratio %.1f" % (depth, change_ms, bare_ms, change_ms / bare_ms))
    load_ms, write_ms = statistics.mean(native["loads"]), statistics.mean(native["writes"])
    # The page writes once per change and loads only at start.
    print(
        "  record %.0f bytes; host: load %.2f ms, write %.2f ms; the page's own part of a change about %.2f ms"
        % (statistics.mean(r["bytes"] for r in timed if r["bytes"]), load_ms, write_ms, change_ms - write_ms),
        flush=True,
    )
    return n


def main():
    data_home = tempfile.mkdtemp(prefix="kiosk-queue-bench-")
    driver = Driver(data_home)
    try:
        d = driver.session
        folder = os.path.join(data_home, "com.pernavik.kiosk")
        d.set_script_timeout(600)
        d.get(APP)
        WebDriverWait(d, 15).until(lambda d: d.execute_script("return !!window.__kioskAutomation?.offlineQueue"))
        q = Queue(d)
        q.add(0)  # warms the page and the journal file
        q.remove_oldest()
        first = 1
        for depth in DEPTHS:
            first = one_depth(d, q, folder, depth, first)
    finally:
        driver.close()
        shutil.rmtree(data_home, ignore_errors=True)


if __name__ == "__main__":
    main()
