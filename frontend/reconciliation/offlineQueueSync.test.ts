import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OFFLINE_QUEUE_SCOPE, type OfflineQueuedOrder } from "./offlineQueue";
import {
  memoryJournal,
  memoryStorage,
  queuedOrder,
  queuedParams,
  replayContext,
} from "./queueFixtures";
import { replayQueuedOrder } from "./kioskOrders";
import {
  forceOfflineQueueSync,
  startOfflineQueueSync,
  stopOfflineQueueSync,
  syncOfflineQueue,
  replaceOfflineQueueForTests,
  type ReplayAnswer,
} from "./offlineQueueSync";

// The page's queue over a journal of one live record per scope, on the fake clock.
function pageQueue() {
  const { wal, records, counts } = memoryJournal();
  const storage = memoryStorage();
  const queue = replaceOfflineQueueForTests({
    wal,
    storage: () => storage,
    isNative: () => true,
    now: () => new Date(),
    notify: () => {},
  });
  return { queue, records, counts };
}

const queued = (id: string) => queuedOrder(id, new Date().toISOString());

const MINUTE = 60_000;

beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2026-03-02T02:00:00.000Z") });
  vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(true);
});
afterEach(() => {
  stopOfflineQueueSync();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("replay loop across an outage", () => {
  it("an order queued at the start of a 6-hour outage is not given up and replays when the back end returns", async () => {
    const { queue, records } = pageQueue();
    await queue.enqueueOfflineOrder(queued("c-outage"));
    let backendUp = false;
    const replay = vi.fn(async (): Promise<ReplayAnswer> =>
      backendUp
        ? { success: true, orderNumber: "A-101" }
        : { success: false, error: "TypeError: Failed to fetch" },
    );
    const synced = vi.fn();
    startOfflineQueueSync(replay, synced, { backendOffline: () => !backendUp });
    for (let elapsed = 0; elapsed < 6 * 60; elapsed += 1) {
      await vi.advanceTimersByTimeAsync(MINUTE);
    }
    expect(replay).not.toHaveBeenCalled();
    const [waiting] = queue.getOfflineQueueEntries();
    expect(waiting).toMatchObject({ id: "c-outage", syncAttempts: 0 });
    expect(waiting.syncState).toBeUndefined();

    // The connectivity monitor's recovery forces a sync.
    backendUp = true;
    await expect(forceOfflineQueueSync()).resolves.toEqual({ synced: 1, failed: 0 });
    expect(synced).toHaveBeenCalledWith(expect.objectContaining({ id: "c-outage" }), "A-101");
    expect(queue.getOfflineQueueEntries()).toEqual([]);
    expect(records.has(OFFLINE_QUEUE_SCOPE)).toBe(false);
  });

  it("while the monitor says online a failed replay is counted and backs off", async () => {
    const { queue } = pageQueue();
    await queue.enqueueOfflineOrder(queued("c-flaky"));
    const replay = vi.fn(async (): Promise<ReplayAnswer> => ({ success: false, error: "boom" }));
    startOfflineQueueSync(replay, vi.fn(), { backendOffline: () => false });
    await vi.advanceTimersByTimeAsync(0);
    expect(replay).toHaveBeenCalledTimes(1);
    const [entry] = queue.getOfflineQueueEntries();
    expect(entry.syncAttempts).toBe(1);
    expect(Date.parse(entry.nextSyncAt ?? "")).toBeGreaterThan(Date.now());
  });
});

describe("replay time limit", () => {
  it("a hung replay request gives up after 30 s and the next order still replays", async () => {
    const { queue } = pageQueue();
    await queue.enqueueOfflineOrder(queued("c-hung"));
    await vi.advanceTimersByTimeAsync(1_000);
    await queue.enqueueOfflineOrder(queued("c-next"));
    const rpc = vi.fn((_name: string, params: Record<string, unknown>) =>
      params.p_client_order_id === "c-hung"
        ? new Promise<never>(() => {})
        : Promise.resolve({
            data: { success: true, order_id: "o2", order_number: "A-2" },
            error: null,
          }),
    );
    const replay = (entry: OfflineQueuedOrder) =>
      replayQueuedOrder(replayContext({ rpc } as never), entry);
    const run = syncOfflineQueue(replay, vi.fn());
    await vi.advanceTimersByTimeAsync(29_999);
    expect(rpc).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(run).resolves.toEqual({ synced: 1, failed: 1 });
    const [left] = queue.getOfflineQueueEntries();
    expect(left).toMatchObject({ id: "c-hung", syncAttempts: 1 });
    expect(left.lastError).toContain("CLIENT_ORDER_TIMEOUT");
    expect(left.syncState).toBeUndefined();
  });
});

describe("journal writes of a replay pass", () => {
  it("the attempts, back-offs and removal of one pass reach the journal in one write", async () => {
    const { queue, counts, records } = pageQueue();
    for (const id of ["c-1", "c-2", "c-3", "c-4"]) await queue.enqueueOfflineOrder(queued(id));
    const before = { ...counts };
    const replay = vi.fn(async (entry: OfflineQueuedOrder): Promise<ReplayAnswer> =>
      entry.id === "c-2"
        ? { success: true, orderNumber: "A-2" }
        : { success: false, error: "boom" },
    );
    await expect(syncOfflineQueue(replay, vi.fn())).resolves.toEqual({ synced: 1, failed: 3 });
    expect(counts.writes - before.writes).toBe(1);
    expect(counts.loads).toBe(before.loads);
    const record = records.get(OFFLINE_QUEUE_SCOPE) as { orders: OfflineQueuedOrder[] };
    expect(record.orders.map((o) => [o.id, o.syncAttempts])).toEqual([
      ["c-1", 1],
      ["c-3", 1],
      ["c-4", 1],
    ]);
  });
});

describe("what the replay reads inside the shell", () => {
  it("the replay sends the journal's whole entry; the mirror keeps no phone, voucher number or discount token", async () => {
    const { queue } = pageQueue();
    const whole = queuedOrder("c-member", new Date().toISOString(), {
      params: queuedParams({
        customerPhone: "01012345678",
        inumberRedemption: {
          couponNum: "900011112222",
          compCode: "C",
          couponType: "00",
          amount: 3000,
        },
        discountGroupRedemption: {
          groupId: "g1",
          redemptions: [{ code: "K-1", redeemed_amount: 500, authorization_token: "auth-secret" }],
        },
      }),
    });
    await queue.enqueueOfflineOrder(whole);
    const mirrored = JSON.stringify(queue.getOfflineQueueEntries());
    for (const secret of ["01012345678", "900011112222", "auth-secret", "secret-token"])
      expect(mirrored).not.toContain(secret);
    expect(queue.getOfflineQueueEntries()[0].params.inumberRedemption).toMatchObject({
      couponNum: "****2222",
    });
    const replay = vi.fn(async (): Promise<ReplayAnswer> => ({
      success: true,
      orderNumber: "A-1",
    }));
    await syncOfflineQueue(replay, vi.fn());
    expect(replay).toHaveBeenCalledWith(expect.objectContaining({ params: whole.params }));
  });
});
