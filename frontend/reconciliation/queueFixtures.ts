// Queued orders and stand-ins of the journal and local storage for the queue's tests.

import { vi } from "vitest";
import type { ReplayContext } from "./kioskOrders";
import { createOfflineQueue, type OfflineQueue } from "./offlineQueue";
import type {
  OfflineOrderParams,
  OfflineQueuedOrder,
  QueueStorage,
  WalAccess,
} from "./offlineQueue";
import type { RpcClient } from "./orderCommit";

export function queuedParams(extra: Partial<OfflineOrderParams> = {}): OfflineOrderParams {
  return {
    storeId: "s1",
    deviceOrderToken: "secret-token",
    items: [{ menu_id: "m1", quantity: 1 }],
    subtotal: 4300,
    discount: 0,
    total: 4300,
    paymentMethod: "card",
    pickupType: "store",
    customerPhone: null,
    cardInfo: null,
    b2bCompanyId: null,
    orderPrefix: "A",
    barcodeCode: null,
    userCouponCode: null,
    rewardDrinkExclude: 0,
    stampCouponIds: [],
    pagerNumber: null,
    inumberRedemption: null,
    ...extra,
  };
}

export function queuedOrder(
  id: string,
  createdAt: string,
  extra: Partial<OfflineQueuedOrder> = {},
): OfflineQueuedOrder {
  return {
    id,
    createdAt,
    offlineOrderNumber: "OFF-001",
    lanDelivery: { state: "pending", attempts: 0, lastError: "POS_RECEIPT_NOT_CONFIRMED" },
    syncAttempts: 0,
    params: queuedParams(),
    ...extra,
  };
}

/** A journal of one live record per scope, counting its writes. */
export function memoryJournal(options: { failWrite?: () => boolean } = {}) {
  const records = new Map<string, unknown>();
  const counts = { loads: 0, writes: 0 };
  const wal: WalAccess = {
    load: async (scope) => {
      counts.loads += 1;
      return records.has(scope) ? structuredClone(records.get(scope)) : null;
    },
    write: async (scope, record) => {
      if (options.failWrite?.()) throw new Error("TERMINAL_WAL_WRITE_FAILED");
      counts.writes += 1;
      records.set(scope, structuredClone(record));
    },
    clear: async (scope) => records.delete(scope),
  };
  return { wal, records, counts };
}

export function memoryStorage(): QueueStorage & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return { map, getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v) };
}

/** The replay's context for store "s1" with its token, over the given client. */
export function replayContext(client: RpcClient): ReplayContext {
  return {
    client,
    currentStoreId: "s1",
    currentToken: "tok",
    waitMinutes: 8,
    orderNoBase: null,
    recordVoucher: vi.fn(),
    sender: vi.fn(),
  };
}

/** The queue as the shell runs it, over the given journal and storage (fresh ones by default). */
export function shellQueue(
  journal = memoryJournal(),
  storage: QueueStorage = memoryStorage(),
): { queue: OfflineQueue; journal: ReturnType<typeof memoryJournal> } {
  const queue = createOfflineQueue({
    wal: journal.wal,
    storage: () => storage,
    isNative: () => true,
    now: () => new Date(),
    notify: () => {},
  });
  return { queue, journal };
}
