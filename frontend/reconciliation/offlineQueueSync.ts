// The page's offline order queue and its replay loop: every 30 s while there
// is something to replay, and at once when the browser comes online. One run
// at a time; a call during a run answers that run.

import { isNativeShell } from "../shell/native";
import { walClear, walLoad, walWrite, type WalRecord } from "../shared/payment/terminalWal";
import {
  createOfflineQueue,
  FORCE_OFFLINE_KEY,
  OFFLINE_QUEUE_CHANGED_EVENT,
  queueStatusOf,
  type OfflineQueue,
  type OfflineQueueEnvironment,
  type OfflineQueuedOrder,
  type OfflineQueueStatus,
  type WalAccess,
} from "./offlineQueue";

export const OFFLINE_SYNC_PERIOD_MS = 30_000;

// The write-ahead log client of the payment road (native log inside the shell).
export const nativeWal: WalAccess = {
  load: walLoad,
  write: (scope, record) => walWrite(scope, record as WalRecord),
  clear: walClear,
};

export function pageQueueEnvironment(wal: WalAccess = nativeWal): OfflineQueueEnvironment {
  return {
    wal,
    storage: () => {
      try {
        return typeof window === "undefined" ? null : window.localStorage;
      } catch {
        return null;
      }
    },
    isNative: isNativeShell,
    now: () => new Date(),
    notify: () => {
      if (typeof window !== "undefined")
        window.dispatchEvent(new Event(OFFLINE_QUEUE_CHANGED_EVENT));
    },
  };
}

let queue: OfflineQueue = createOfflineQueue(pageQueueEnvironment());

/** The page's queue (tests give it another environment). */
export function offlineQueue(): OfflineQueue {
  return queue;
}

export function replaceOfflineQueueForTests(env: OfflineQueueEnvironment): OfflineQueue {
  queue = createOfflineQueue(env);
  stopOfflineQueueSync();
  running = null;
  return queue;
}

function forcedOffline(): boolean {
  try {
    return window.localStorage.getItem(FORCE_OFFLINE_KEY) === "1";
  } catch {
    return false;
  }
}

const browserOffline = () => typeof navigator !== "undefined" && navigator.onLine === false;

export const getOfflineQueueEntries = () => queue.getOfflineQueueEntries();
export const countOfflineQueue = () => getOfflineQueueEntries().length;
export const countReplayableOfflineOrders = () =>
  getOfflineQueueEntries().filter((e) => e.syncState !== "manual_review").length;
export const listBlockedOfflineOrders = () =>
  getOfflineQueueEntries().filter((e) => e.syncState === "manual_review");
// From the queue in memory inside the shell: the banner asks after every change.
export const getOfflineQueueStatus = (): OfflineQueueStatus =>
  queueStatusOf(queue.getReplayEntries(), forcedOffline(), queue.fillRatio());

export interface ReplayAnswer {
  success: boolean;
  orderNumber?: string | null;
  error?: string | null;
  failure?: unknown;
}
export type ReplayFunction = (entry: OfflineQueuedOrder) => Promise<ReplayAnswer>;
export type OnSynced = (entry: OfflineQueuedOrder, orderNumber: string | null | undefined) => void;
export interface SyncResult {
  synced: number;
  failed: number;
}

let running: Promise<SyncResult> | null = null;

export interface SyncOptions {
  force?: boolean;
  /**
   * True while the connectivity monitor finds the back end unreachable. A
   * replay then would only fail and count against the order's attempts, which
   * a long outage would exhaust although the order is paid; the monitor's
   * recovery forces a sync instead.
   */
  backendOffline?: () => boolean;
}

async function runSync(
  replay: ReplayFunction,
  onSynced: OnSynced,
  options: SyncOptions,
): Promise<SyncResult> {
  const force = options.force ?? false;
  await queue.normalizeOfflineQueue();
  const entries = queue.getReplayEntries();
  if (entries.length === 0) return { synced: 0, failed: 0 };
  if (forcedOffline() || browserOffline() || options.backendOffline?.() === true)
    return { synced: 0, failed: entries.length };
  let synced = 0;
  let failed = 0;
  const now = Date.now();
  for (const entry of entries) {
    if (entry.syncState === "manual_review") {
      failed += 1;
      continue;
    }
    if (!force && entry.nextSyncAt && Date.parse(entry.nextSyncAt) > now) {
      failed += 1;
      continue;
    }
    try {
      const answer = await replay(entry);
      if (answer.success) {
        await queue.removeOfflineOrder(entry.id, "pass");
        onSynced(entry, answer.orderNumber);
        synced += 1;
        console.info(`[Kiosk 오프라인 큐] 동기화 성공: ${entry.id} → ${answer.orderNumber ?? ""}`);
      } else {
        const error = answer.error || "ORDER_SYNC_REJECTED";
        await queue
          .recordOfflineSyncFailure(entry.id, error, answer.failure ?? error, "pass")
          .catch((e: unknown) => console.warn("[Kiosk 오프라인 큐] 재생 실패 기록 실패", e));
        failed += 1;
      }
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      await queue.recordOfflineSyncFailure(entry.id, message, error, "pass").catch(() => undefined);
      failed += 1;
    }
  }
  // The pass's removals, attempts, back-offs and stops, in one journal write.
  await queue
    .flushOfflineQueue()
    .catch((e: unknown) => console.warn("[Kiosk 오프라인 큐] 재생 결과 저장 실패", e));
  return { synced, failed };
}

export function syncOfflineQueue(
  replay: ReplayFunction,
  onSynced: OnSynced,
  options: SyncOptions = {},
): Promise<SyncResult> {
  if (running) return running;
  const run = runSync(replay, onSynced, options).finally(() => {
    if (running === run) running = null;
  });
  running = run;
  return run;
}

let loop: {
  replay: ReplayFunction;
  onSynced: OnSynced;
  backendOffline?: () => boolean;
  timer: ReturnType<typeof setInterval>;
  online: () => void;
} | null = null;

const logPrepareFailure = (error: unknown) =>
  console.warn("[Kiosk 오프라인 큐] 자동 동기화 준비 실패", error);

export function startOfflineQueueSync(
  replay: ReplayFunction,
  onSynced: OnSynced,
  options: { backendOffline?: () => boolean } = {},
): void {
  stopOfflineQueueSync();
  const { backendOffline } = options;
  const online = () => {
    syncOfflineQueue(replay, onSynced, { force: true, backendOffline }).catch(logPrepareFailure);
  };
  const timer = setInterval(() => {
    if (countReplayableOfflineOrders() > 0)
      syncOfflineQueue(replay, onSynced, { backendOffline }).catch(logPrepareFailure);
  }, OFFLINE_SYNC_PERIOD_MS);
  loop = { replay, onSynced, backendOffline, timer, online };
  window.addEventListener("online", online);
  syncOfflineQueue(replay, onSynced, { backendOffline }).catch(logPrepareFailure);
}

export function stopOfflineQueueSync(): void {
  if (!loop) return;
  clearInterval(loop.timer);
  window.removeEventListener("online", loop.online);
  loop = null;
}

export function forceOfflineQueueSync(): Promise<SyncResult> {
  if (!loop || countReplayableOfflineOrders() === 0)
    return Promise.resolve({ synced: 0, failed: 0 });
  return syncOfflineQueue(loop.replay, loop.onSynced, {
    force: true,
    backendOffline: loop.backendOffline,
  });
}
