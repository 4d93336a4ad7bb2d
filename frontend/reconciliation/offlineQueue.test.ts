import { describe, expect, it } from "vitest";
import {
  createOfflineQueue,
  mirrorEntry,
  OFFLINE_ARCHIVE_SCOPE,
  OFFLINE_QUEUE_MIRROR_KEY,
  OFFLINE_QUEUE_OPERATION_ID,
  OFFLINE_QUEUE_SCOPE,
  queueStatusOf,
  type OfflineQueuedOrder,
} from "./offlineQueue";
import {
  memoryJournal,
  memoryStorage,
  queuedOrder,
  queuedParams,
  shellQueue,
} from "./queueFixtures";

// A write-ahead log of one live record per scope, and a local storage.
function fixture(options: { native?: boolean; failWrite?: boolean } = {}) {
  const records = new Map<string, unknown>();
  const store = new Map<string, string>();
  let now = Date.parse("2026-03-01T00:00:00.000Z");
  let notified = 0;
  const start = () =>
    createOfflineQueue({
      wal: {
        load: async (scope) => (records.has(scope) ? structuredClone(records.get(scope)) : null),
        write: async (scope, record) => {
          if (options.failWrite) throw new Error("TERMINAL_WAL_WRITE_FAILED");
          records.set(scope, structuredClone(record));
        },
        clear: async (scope) => records.delete(scope),
      },
      storage: () => ({
        getItem: (k) => store.get(k) ?? null,
        setItem: (k, v) => void store.set(k, v),
      }),
      isNative: () => options.native ?? true,
      now: () => new Date((now += 1)),
      notify: () => void (notified += 1),
    });
  const queue = start();
  const mirror = () =>
    JSON.parse(store.get(OFFLINE_QUEUE_MIRROR_KEY) ?? "null") as OfflineQueuedOrder[] | null;
  // The page started again over the same journal and storage.
  return { queue, restart: start, records, store, mirror, notified: () => notified };
}

let seq = 0;
function entry(extra: Partial<OfflineQueuedOrder> = {}, padding = 0): OfflineQueuedOrder {
  seq += 1;
  return queuedOrder(
    `order-${String(seq).padStart(4, "0")}`,
    new Date(Date.parse("2026-03-01T00:00:00.000Z") + seq * 1000).toISOString(),
    {
      params: queuedParams({
        items: [{ menu_id: "m", note: "x".repeat(padding) }],
        cardInfo: {
          kicc_terminal: { approval_no: "1", raw: "RAW", KICC_Raw_Response: "R" },
          rawResponse: "x",
        },
      }),
      ...extra,
    },
  );
}

describe("offline order queue", () => {
  it("keeps one entry per client order id, in the log and in a stripped mirror", async () => {
    const f = fixture();
    const e = entry();
    await Promise.all([f.queue.enqueueOfflineOrder(e), f.queue.enqueueOfflineOrder(e)]);
    const record = f.records.get(OFFLINE_QUEUE_SCOPE) as {
      operationId: string;
      orders: OfflineQueuedOrder[];
    };
    expect(record.operationId).toBe(OFFLINE_QUEUE_OPERATION_ID);
    expect(record.orders.map((o) => o.id)).toEqual([e.id]);
    expect(record.orders[0].params.deviceOrderToken).toBe("secret-token");
    const [m] = f.mirror() ?? [];
    expect(m.id).toBe(e.id);
    expect("deviceOrderToken" in m.params).toBe(false);
    expect(m.params.cardInfo).toEqual({ kicc_terminal: { approval_no: "1" } });
    expect(f.notified()).toBe(2);
  });

  it("outside the shell the mirror is the whole record", async () => {
    const f = fixture({ native: false });
    await f.queue.enqueueOfflineOrder(entry());
    expect(f.records.size).toBe(0);
    expect(f.mirror()?.[0].params.deviceOrderToken).toBe("secret-token");
  });

  it("removing the last entry clears the log scope and empties the mirror", async () => {
    const f = fixture();
    const e = entry();
    await f.queue.enqueueOfflineOrder(e);
    await f.queue.removeOfflineOrder(e.id);
    expect(f.records.has(OFFLINE_QUEUE_SCOPE)).toBe(false);
    expect(f.mirror()).toEqual([]);
  });

  it("a foreign record found at start blocks every change and the mirror keeps the last good state", async () => {
    const f = fixture();
    const e = entry();
    await f.queue.enqueueOfflineOrder(e);
    f.records.set(OFFLINE_QUEUE_SCOPE, { version: 1, operationId: "x", orders: [] });
    const restarted = f.restart();
    await expect(restarted.enqueueOfflineOrder(entry())).rejects.toThrow(
      "OFFLINE_ORDER_QUEUE_WAL_CORRUPT",
    );
    await expect(restarted.removeOfflineOrder(e.id)).rejects.toThrow(
      "OFFLINE_ORDER_QUEUE_WAL_CORRUPT",
    );
    expect(f.mirror()?.map((o) => o.id)).toEqual([e.id]);
  });

  it("a failed log write rejects the change, leaves the mirror, and the chain goes on", async () => {
    const f = fixture({ failWrite: true });
    const results = await Promise.allSettled([
      f.queue.enqueueOfflineOrder(entry()),
      f.queue.normalizeOfflineQueue(),
    ]);
    expect(results[0].status).toBe("rejected");
    expect(results[1].status).toBe("fulfilled");
    expect(f.mirror()).toEqual([]);
  });

  it("merges log and mirror: the log's entry wins, a mirror-only ack is kept, a mirror-only entry is replayed", async () => {
    const f = fixture();
    const a = entry();
    const b = entry();
    await f.queue.enqueueOfflineOrder(a);
    await f.queue.updateLanDelivery(a.id, {
      state: "sent",
      attempts: 1,
      lastError: "POS_ACK_WAITING",
    });
    const lost = entry();
    f.store.set(
      OFFLINE_QUEUE_MIRROR_KEY,
      JSON.stringify([
        {
          ...a,
          lanDelivery: { state: "acked", attempts: 1, acknowledgedAt: "t" },
          syncAttempts: 9,
        },
        lost,
        { ...b, syncAttempts: "x", lanDelivery: undefined },
        42,
      ]),
    );
    const loaded = await f.queue.loadOfflineQueue();
    expect(loaded.map((o) => o.id)).toEqual([a.id, b.id, lost.id]);
    expect(loaded[0].lanDelivery.state).toBe("acked");
    expect(loaded[0].syncAttempts).toBe(0);
    expect(loaded[1]).toMatchObject({
      syncAttempts: 0,
      lanDelivery: { state: "pending", attempts: 0 },
    });
  });

  it("acknowledgements change only the delivery state, and a removed key is dropped", async () => {
    const f = fixture();
    const e = entry();
    await f.queue.enqueueOfflineOrder(e);
    await f.queue.updateLanDelivery(e.id, {
      state: "acked",
      acknowledgedAt: "t",
      lastError: undefined,
    });
    await f.queue.updateLanDelivery("unknown", { state: "acked" });
    const [m] = f.mirror() ?? [];
    expect(m.lanDelivery).toEqual({ state: "acked", attempts: 0, acknowledgedAt: "t" });
    expect(m.syncAttempts).toBe(0);
  });

  it("a failed replay backs off; a business refusal stops for staff and keeps its first stop time", async () => {
    const f = fixture();
    const e = entry();
    await f.queue.enqueueOfflineOrder(e);
    await f.queue.recordOfflineSyncFailure(e.id, "fetch failed");
    let [m] = f.mirror() ?? [];
    expect(m.syncAttempts).toBe(1);
    expect(Date.parse(m.nextSyncAt ?? "")).toBeGreaterThan(Date.parse("2026-03-01T00:00:20.000Z"));
    await f.queue.recordOfflineSyncFailure(e.id, "MENU_SOLD_OUT");
    [m] = f.mirror() ?? [];
    expect(m).toMatchObject({
      syncAttempts: 2,
      syncState: "manual_review",
      blockedReason: "PERMANENT_BUSINESS_REJECTION",
    });
    expect(m.nextSyncAt).toBeUndefined();
    const first = m.blockedAt;
    await f.queue.recordOfflineSyncFailure(e.id, "MENU_SOLD_OUT");
    [m] = f.mirror() ?? [];
    expect(m.blockedAt).toBe(first);
    expect(queueStatusOf(f.mirror() ?? [], false)).toEqual({
      pending: 0,
      blocked: 1,
      posUnconfirmed: 0,
      lastError: null,
      forcedOffline: false,
      nearlyFull: false,
    });
  });

  it("a full queue moves the oldest stopped entries to the archive; waiting ones all stay", async () => {
    const f = fixture();
    const pad = 10_500; // 50 entries of ~10.7 KiB: more than 480 KiB
    const stopped = Array.from({ length: 40 }, (_, i) =>
      entry(
        {
          syncState: "manual_review",
          blockedAt: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString(),
        },
        pad,
      ),
    );
    const waiting = Array.from({ length: 10 }, () => entry({}, pad));
    await f.queue.persistOfflineQueue([...stopped.slice(20), ...waiting, ...stopped.slice(0, 20)]);
    const queued = (f.records.get(OFFLINE_QUEUE_SCOPE) as { orders: OfflineQueuedOrder[] }).orders;
    const archived = (f.records.get(OFFLINE_ARCHIVE_SCOPE) as { orders: OfflineQueuedOrder[] })
      .orders;
    expect(waiting.every((w) => queued.some((q) => q.id === w.id))).toBe(true);
    expect(archived.length + queued.length).toBe(50);
    expect(archived.map((a) => a.id)).toEqual(stopped.slice(0, archived.length).map((s) => s.id));
    expect(
      new TextEncoder().encode(JSON.stringify(f.records.get(OFFLINE_QUEUE_SCOPE))).length,
    ).toBeLessThanOrEqual(480 * 1024);
  });

  // The record's size is added up from its entries' own sizes, kept with each
  // entry: it must still be the UTF-8 length of the record's text, byte for byte.
  it("the limit holds to the byte of the record's UTF-8 text, and the mirror is the stripped entries' text", async () => {
    const f = fixture();
    const utf8 = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).length;
    const [first, second] = [entry({}, 1000), entry({}, 1000)];
    await f.queue.persistOfflineQueue([first, second]);
    const room = 480 * 1024 - utf8(f.records.get(OFFLINE_QUEUE_SCOPE));
    const grown = (extra: string) => ({
      ...second,
      params: {
        ...second.params,
        items: [
          { menu_id: "m", note: "x".repeat(1000) + "가".repeat(Math.floor(room / 3)) + extra },
        ],
      },
    });
    const exact = grown("y".repeat(room % 3));
    await f.queue.persistOfflineQueue([first, exact]);
    expect(utf8(f.records.get(OFFLINE_QUEUE_SCOPE))).toBe(480 * 1024);
    const queued = (f.records.get(OFFLINE_QUEUE_SCOPE) as { orders: OfflineQueuedOrder[] }).orders;
    expect(f.store.get(OFFLINE_QUEUE_MIRROR_KEY)).toBe(JSON.stringify(queued.map(mirrorEntry)));
    await expect(
      f.queue.persistOfflineQueue([first, grown("y".repeat((room % 3) + 1))]),
    ).rejects.toThrow("OFFLINE_ORDER_QUEUE_CAPACITY_EXCEEDED");
  });

  it("replayable orders alone that outgrow the limit fail with the capacity error", async () => {
    const f = fixture();
    const many = Array.from({ length: 50 }, () => entry({}, 10_500));
    await expect(f.queue.persistOfflineQueue(many)).rejects.toThrow(
      "OFFLINE_ORDER_QUEUE_CAPACITY_EXCEEDED",
    );
    expect(f.mirror()).toBeNull();
  });
});

describe("journal writes of the queue", () => {
  it("each change is one journal write without a read; diagnoses stay in memory; a pass writes once", async () => {
    const { queue, journal } = shellQueue();
    const [a, b, c] = [entry(), entry(), entry()];
    for (const e of [a, b, c]) await queue.enqueueOfflineOrder(e);
    expect(journal.counts).toEqual({ loads: 1, writes: 3 });

    const sent = { state: "sent" as const, attempts: 1, lastError: "POS_ACK_WAITING" };
    await queue.updateLanDelivery(a.id, sent, { write: "memory" });
    expect(journal.counts.writes).toBe(3);
    expect(queue.getOfflineQueueEntries()[0].lanDelivery.state).toBe("sent");

    await queue.updateLanDelivery(b.id, { state: "acked", acknowledgedAt: "t" });
    expect(journal.counts.writes).toBe(4);

    for (const e of [a, b, c])
      await queue.recordOfflineSyncFailure(e.id, "fetch failed", undefined, "pass");
    await queue.removeOfflineOrder(c.id, "pass");
    expect(journal.counts.writes).toBe(4);
    await queue.flushOfflineQueue();
    await queue.flushOfflineQueue();
    expect(journal.counts).toEqual({ loads: 1, writes: 5 });
    const record = journal.records.get(OFFLINE_QUEUE_SCOPE) as { orders: OfflineQueuedOrder[] };
    expect(record.orders.map((o) => [o.id, o.syncAttempts])).toEqual([
      [a.id, 1],
      [b.id, 1],
    ]);
    expect(record.orders[1].lanDelivery.state).toBe("acked");
  });

  it("a sync takes in an entry only the mirror holds, without reading the journal", async () => {
    const storage = memoryStorage();
    const { queue, journal } = shellQueue(memoryJournal(), storage);
    const kept = entry();
    await queue.enqueueOfflineOrder(kept);
    await queue.normalizeOfflineQueue();
    expect(journal.counts).toEqual({ loads: 1, writes: 1 });
    const lost = entry();
    storage.setItem(
      OFFLINE_QUEUE_MIRROR_KEY,
      JSON.stringify([...queue.getOfflineQueueEntries(), lost]),
    );
    await queue.normalizeOfflineQueue();
    expect(journal.counts).toEqual({ loads: 1, writes: 2 });
    const record = journal.records.get(OFFLINE_QUEUE_SCOPE) as { orders: OfflineQueuedOrder[] };
    expect(record.orders.map((o) => o.id)).toEqual([kept.id, lost.id]);
  });

  it("a failed write leaves the journal as it was and the next change loads it again", async () => {
    let failing = false;
    const journal = memoryJournal({ failWrite: () => failing });
    const { queue } = shellQueue(journal);
    const kept = entry();
    await queue.enqueueOfflineOrder(kept);
    failing = true;
    await expect(queue.enqueueOfflineOrder(entry())).rejects.toThrow("TERMINAL_WAL_WRITE_FAILED");
    failing = false;
    const next = entry();
    await queue.enqueueOfflineOrder(next);
    expect(journal.counts.loads).toBe(2);
    const record = journal.records.get(OFFLINE_QUEUE_SCOPE) as { orders: OfflineQueuedOrder[] };
    expect(record.orders.map((o) => o.id)).toEqual([kept.id, next.id]);
  });

  it("loads a queue as the earlier build wrote it, and keeps its format", async () => {
    // The journal's record and the mirror as the build before this change left them.
    const written = `{"operationId":"kiosk-offline-order-queue-v1","orders":[{"createdAt":"2026-03-01T00:00:05.000Z","id":"old-1","lanDelivery":{"attempts":2,"lastAttemptAt":"2026-03-01T00:00:10.000Z","lastError":"POS_ACK_WAITING","state":"sent"},"lastError":"fetch failed","nextSyncAt":"2026-03-01T00:01:00.000Z","offlineOrderNumber":"OFF-042","params":{"b2bCompanyId":null,"barcodeCode":null,"cardInfo":{"kicc_terminal":{"approval_no":"12345678","raw":{"RS04":"0000"}}},"customerPhone":"01012345678","deviceOrderToken":"tok","discount":0,"inumberRedemption":null,"items":[{"menu_id":"m1","quantity":1}],"orderPrefix":"A","pagerNumber":null,"paymentMethod":"card","pickupType":"store","rewardDrinkExclude":0,"stampCouponIds":[],"storeId":"s1","subtotal":4300,"total":4300,"userCouponCode":null},"syncAttempts":1}],"updatedAt":"2026-03-01T00:00:30.000Z","version":1}`;
    const journal = memoryJournal();
    journal.records.set(OFFLINE_QUEUE_SCOPE, JSON.parse(written));
    const storage = memoryStorage();
    const mirror = JSON.parse(written).orders.map((o: OfflineQueuedOrder) => ({
      ...o,
      lanDelivery: { state: "acked", attempts: 2, acknowledgedAt: "2026-03-01T00:00:20.000Z" },
    }));
    storage.setItem(OFFLINE_QUEUE_MIRROR_KEY, JSON.stringify(mirror));
    const { queue } = shellQueue(journal, storage);
    const [loaded] = await queue.loadOfflineQueue();
    expect(loaded).toMatchObject({
      id: "old-1",
      syncAttempts: 1,
      nextSyncAt: "2026-03-01T00:01:00.000Z",
      lanDelivery: { state: "acked" },
      params: { customerPhone: "01012345678", deviceOrderToken: "tok" },
    });
    await queue.enqueueOfflineOrder(entry());
    const record = journal.records.get(OFFLINE_QUEUE_SCOPE) as Record<string, unknown>;
    expect(Object.keys(record).sort()).toEqual(["operationId", "orders", "updatedAt", "version"]);
    const [kept] = record.orders as Record<string, unknown>[];
    const before = JSON.parse(written).orders[0] as Record<string, unknown>;
    expect({ ...kept, lanDelivery: undefined }).toEqual({ ...before, lanDelivery: undefined });
  });
});
