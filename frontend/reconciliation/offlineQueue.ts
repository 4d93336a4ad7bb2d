// The durable queue of paid orders that could not be committed. Inside the
// native shell the write-ahead log scope "offline-order-queue" is the record
// of truth and local storage a mirror the screens read synchronously; in a
// plain browser the mirror is the only copy. Every change runs on one promise
// chain, one after another, and reads the queue afresh.

import type { DiscountGroupRedemptionBatch } from "../shared/discountGroupRedemption";
import { decideOrderReplay, orderHasCouponBinding } from "./orderReplay";

export const OFFLINE_QUEUE_SCOPE = "offline-order-queue";
export const OFFLINE_ARCHIVE_SCOPE = "offline-order-archive";
export const OFFLINE_QUEUE_OPERATION_ID = "kiosk-offline-order-queue-v1";
export const OFFLINE_ARCHIVE_OPERATION_ID = "kiosk-offline-order-archive-v1";
export const OFFLINE_QUEUE_MIRROR_KEY = "kiosk_offline_order_queue";
export const FORCE_OFFLINE_KEY = "kiosk_force_offline";
export const OFFLINE_QUEUE_CHANGED_EVENT = "kiosk:offline-order-queue-changed";
export const OFFLINE_QUEUE_MAX_BYTES = 480 * 1024;
/** How soon a mirror that could not be written is tried again. */
export const MIRROR_RETRY_MS = 5_000;

export type LanDeliveryStateName = "pending" | "sent" | "acked";

export interface LanDeliveryState {
  state: LanDeliveryStateName;
  attempts: number;
  lastAttemptAt?: string;
  lastError?: string;
  acknowledgedAt?: string;
}

export interface OfflineOrderParams {
  storeId: string;
  deviceOrderToken?: string | null;
  items: Record<string, unknown>[];
  subtotal: number;
  discount: number;
  total: number;
  paymentMethod: string;
  pickupType: string;
  customerPhone: string | null;
  cardInfo: Record<string, unknown> | null;
  b2bCompanyId: string | null;
  orderPrefix: string;
  barcodeCode: string | null;
  userCouponCode: string | null;
  rewardDrinkExclude: number;
  stampCouponIds: string[];
  pagerNumber: string | null;
  inumberRedemption: Record<string, unknown> | null;
  /** Discount-group codes to record once the replay has given the order its id; absent in older entries. */
  discountGroupRedemption?: DiscountGroupRedemptionBatch | null;
}

export interface OfflineQueuedOrder {
  id: string;
  createdAt: string;
  offlineOrderNumber: string;
  lanDelivery: LanDeliveryState;
  params: OfflineOrderParams;
  syncAttempts: number;
  nextSyncAt?: string;
  lastError?: string;
  syncState?: "manual_review";
  blockedReason?: string;
  blockedDetail?: string;
  blockedAt?: string;
}

interface QueueRecord {
  version: 1;
  operationId: string;
  updatedAt: string;
  orders: OfflineQueuedOrder[];
}

/** The write-ahead log as this queue needs it: one live record per scope. */
export interface WalAccess {
  load(scope: string): Promise<unknown>;
  write(scope: string, record: unknown): Promise<unknown>;
  clear(scope: string, operationId: string): Promise<boolean>;
}

export interface QueueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface OfflineQueueEnvironment {
  wal: WalAccess;
  storage: () => QueueStorage | null;
  isNative: () => boolean;
  now: () => Date;
  notify: () => void;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

/**
 * The most a queued entry's card evidence (`cardInfo.kicc_terminal`, the
 * agent's reply with it) may take in the journal's record. A reply over it is
 * queued without its raw member (the approval's identity stays), so that the
 * check made before an offline charge is an upper bound.
 */
export const AGENT_EVIDENCE_RESERVE_BYTES = 8 * 1024;
/** Upper bounds of the error texts an entry keeps (UTF-8 of their JSON form). */
export const ENTRY_ERROR_MAX_BYTES = 192;
export const ENTRY_DETAIL_MAX_BYTES = 512;
/** The banner warns staff from this share of the queue's capacity. */
export const OFFLINE_QUEUE_WARN_RATIO = 0.8;

const jsonBytes = (value: unknown) => utf8Bytes(JSON.stringify(value));

/**
 * The queue never changes an entry in place (a change makes a new entry), so
 * what is measured or written of an entry is kept with it: at depth, a change
 * would otherwise serialise the whole queue several times over.
 */
function perEntry<T>(compute: (entry: OfflineQueuedOrder) => T): (entry: OfflineQueuedOrder) => T {
  const kept = new WeakMap<OfflineQueuedOrder, T>();
  return (entry) => {
    if (kept.has(entry)) return kept.get(entry) as T;
    const value = compute(entry);
    kept.set(entry, value);
    return value;
  };
}
const entryBytes = perEntry((entry) => jsonBytes(entry));

/** The text cut so that its JSON form fits in `maxBytes`. */
export function capText(text: string, maxBytes: number): string {
  if (jsonBytes(text) <= maxBytes) return text;
  const chars = Array.from(text);
  let lo = 0;
  let hi = chars.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (jsonBytes(chars.slice(0, mid).join("")) <= maxBytes) lo = mid;
    else hi = mid - 1;
  }
  return chars.slice(0, lo).join("");
}

const BOOKKEEPING_KEYS = [
  "syncAttempts",
  "nextSyncAt",
  "lastError",
  "syncState",
  "blockedReason",
  "blockedDetail",
  "blockedAt",
  "lanDelivery",
] as const;

const ISO_SAMPLE = "2026-12-31T23:59:59.999Z";
const filler = (bytes: number) => "x".repeat(bytes - 2);
/** The largest bookkeeping an entry can gain: replay attempts, back-off, errors, a stop, deliveries. */
export const ENTRY_BOOKKEEPING_MAX_BYTES = jsonBytes({
  syncAttempts: 999_999_999,
  nextSyncAt: ISO_SAMPLE,
  lastError: filler(ENTRY_ERROR_MAX_BYTES),
  syncState: "manual_review",
  blockedReason: "PERMANENT_BUSINESS_REJECTION",
  blockedDetail: filler(ENTRY_DETAIL_MAX_BYTES),
  blockedAt: ISO_SAMPLE,
  lanDelivery: {
    state: "pending",
    attempts: 999_999_999,
    lastAttemptAt: ISO_SAMPLE,
    lastError: filler(ENTRY_ERROR_MAX_BYTES),
    acknowledgedAt: ISO_SAMPLE,
  },
});

/** An upper bound of the entry's bytes in the queue record, whatever bookkeeping it later gains. */
export const entryBoundBytes = perEntry((entry: OfflineQueuedOrder): number => {
  const order: Obj = { ...(entry as unknown as Obj) };
  for (const k of BOOKKEEPING_KEYS) delete order[k];
  return jsonBytes(order) + ENTRY_BOOKKEEPING_MAX_BYTES;
});

const RECORD_OVERHEAD_BYTES = jsonBytes({
  version: 1,
  operationId: OFFLINE_QUEUE_OPERATION_ID,
  updatedAt: ISO_SAMPLE,
  orders: [],
});

/**
 * An upper bound of the queue record's bytes. Stopped entries do not count:
 * the queue moves them to the archive when it needs the room.
 */
export function queueBoundBytes(entries: OfflineQueuedOrder[], perEntryExtra = 0): number {
  const live = entries.filter((e) => e.syncState !== "manual_review");
  return live.reduce(
    (sum, e) => sum + entryBoundBytes(e) + perEntryExtra + 1,
    RECORD_OVERHEAD_BYTES,
  );
}

/**
 * What the mirror leaves out inside the shell (the device token, the raw
 * reply), allowed for when only the mirror is known.
 */
const MIRROR_STRIPPED_ALLOWANCE_BYTES = AGENT_EVIDENCE_RESERVE_BYTES + 1024;

/**
 * Whether the queue can take an order not charged yet: the entry as it would
 * be queued, with the largest card evidence it can carry, and the bookkeeping
 * every queued entry may still gain.
 */
export function queueCanTake(
  entries: OfflineQueuedOrder[],
  candidate: OfflineQueuedOrder,
  perEntryExtra = 0,
): boolean {
  return (
    queueBoundBytes(entries, perEntryExtra) +
      entryBoundBytes(candidate) +
      1 +
      AGENT_EVIDENCE_RESERVE_BYTES <=
    OFFLINE_QUEUE_MAX_BYTES
  );
}

/** The card information as queued: card evidence over its reserve loses its raw reply. */
export function boundCardEvidence(cardInfo: Obj | null): Obj | null {
  const evidence = cardInfo?.kicc_terminal;
  if (!cardInfo || !isObj(evidence) || jsonBytes(evidence) <= AGENT_EVIDENCE_RESERVE_BYTES)
    return cardInfo;
  const { raw: _raw, ...kept } = evidence;
  void _raw;
  console.warn("[Kiosk 오프라인 큐] 단말 응답 원문이 커서 승인 정보만 저장합니다");
  return { ...cardInfo, kicc_terminal: kept };
}

export const DEFAULT_LAN_DELIVERY: LanDeliveryState = {
  state: "pending",
  attempts: 0,
  lastError: "POS_RECEIPT_NOT_CONFIRMED",
};

export function withDefaults(raw: Obj): OfflineQueuedOrder {
  const attempts = raw.syncAttempts;
  // An entry that has both already is the queue's own, kept as it is.
  if (typeof attempts === "number" && Number.isFinite(attempts) && isObj(raw.lanDelivery))
    return raw as unknown as OfflineQueuedOrder;
  return {
    ...(raw as unknown as OfflineQueuedOrder),
    syncAttempts: typeof attempts === "number" && Number.isFinite(attempts) ? attempts : 0,
    lanDelivery: isObj(raw.lanDelivery)
      ? (raw.lanDelivery as unknown as LanDeliveryState)
      : { ...DEFAULT_LAN_DELIVERY },
  };
}

const RAW_KEYS = new Set(["raw", "rawresponse", "kiccrawresponse"]);

function stripRaw(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(stripRaw);
  if (!isObj(value)) return value;
  const out: Obj = {};
  for (const [k, v] of Object.entries(value)) {
    if (RAW_KEYS.has(k.replace(/[^A-Za-z0-9]/g, "").toLowerCase())) continue;
    out[k] = stripRaw(v);
  }
  return out;
}

/** A voucher number as staff may see it: "****" and its last four characters. */
export function maskVoucherNumber(num: string): string {
  const t = num.trim();
  return t === "" ? "" : t.length <= 4 ? "****" : `****${t.slice(-4)}`;
}

/**
 * The mirror's form of an entry inside the shell, where the replay reads the
 * journal's copy: no device token, raw terminal replies, member phone, voucher
 * number or discount authorisation tokens.
 */
export function mirrorEntry(entry: OfflineQueuedOrder): OfflineQueuedOrder {
  const { deviceOrderToken: _token, ...params } = entry.params;
  void _token;
  const voucher = params.inumberRedemption;
  const groups = params.discountGroupRedemption;
  return {
    ...entry,
    params: {
      ...params,
      customerPhone: null,
      cardInfo: params.cardInfo ? (stripRaw(params.cardInfo) as Obj) : params.cardInfo,
      inumberRedemption:
        voucher && typeof voucher.couponNum === "string"
          ? { ...voucher, couponNum: maskVoucherNumber(voucher.couponNum) }
          : voucher,
      ...(groups
        ? {
            discountGroupRedemption: {
              ...groups,
              redemptions: groups.redemptions.map(
                ({ authorization_token: _t, ...kept }) => (void _t, kept),
              ),
            } as unknown as OfflineOrderParams["discountGroupRedemption"],
          }
        : {}),
    } as OfflineOrderParams,
  };
}

const mirrorText = perEntry((entry) => JSON.stringify(mirrorEntry(entry)));

/** The bytes of the record's JSON text, from its entries' own. */
function recordBytes(record: QueueRecord): number {
  const { orders } = record;
  const frame = jsonBytes({ ...record, orders: [] });
  if (orders.length === 0) return frame;
  return orders.reduce((sum, e) => sum + entryBytes(e), frame + orders.length - 1);
}

function isQueueRecord(value: unknown, operationId: string): value is QueueRecord {
  return (
    isObj(value) &&
    value.version === 1 &&
    value.operationId === operationId &&
    Array.isArray(value.orders)
  );
}

const byCreated = (a: OfflineQueuedOrder, b: OfflineQueuedOrder) =>
  a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0;
const stopTime = (e: OfflineQueuedOrder) => e.blockedAt ?? e.createdAt ?? "";

/**
 * Moves stopped entries, oldest stop first, out of a list that does not fit.
 * Replayable entries never move.
 */
export function spillReviewEntriesToFit(
  entries: OfflineQueuedOrder[],
  fits: (entries: OfflineQueuedOrder[]) => boolean,
): { kept: OfflineQueuedOrder[]; removed: OfflineQueuedOrder[] } {
  if (fits(entries)) return { kept: entries, removed: [] };
  const candidates = entries
    .filter((e) => e.syncState === "manual_review")
    .sort((a, b) => (stopTime(a) < stopTime(b) ? -1 : stopTime(a) > stopTime(b) ? 1 : 0));
  const gone = new Set<OfflineQueuedOrder>();
  for (const c of candidates) {
    gone.add(c);
    if (fits(entries.filter((e) => !gone.has(e)))) break;
  }
  return { kept: entries.filter((e) => !gone.has(e)), removed: [...gone] };
}

/** Merges moved entries into the archive by id, oldest stop first, dropping the oldest to fit. */
export function appendToOfflineArchive(
  archived: OfflineQueuedOrder[],
  removed: OfflineQueuedOrder[],
  fits: (entries: OfflineQueuedOrder[]) => boolean,
): { orders: OfflineQueuedOrder[]; dropped: OfflineQueuedOrder[] } {
  const byId = new Map<string, OfflineQueuedOrder>();
  for (const e of archived) byId.set(e.id, e);
  for (const e of removed) byId.set(e.id, e);
  const orders = [...byId.values()].sort((a, b) =>
    stopTime(a) < stopTime(b) ? -1 : stopTime(a) > stopTime(b) ? 1 : 0,
  );
  const dropped: OfflineQueuedOrder[] = [];
  while (orders.length > 0 && !fits(orders)) dropped.push(orders.shift() as OfflineQueuedOrder);
  return { orders, dropped };
}

/** Log entries first; a mirror entry the log lacks is added; an ack only the mirror saw is kept. */
export function mergeQueue(
  logOrders: OfflineQueuedOrder[],
  mirror: OfflineQueuedOrder[],
): OfflineQueuedOrder[] {
  const byId = new Map<string, OfflineQueuedOrder>();
  for (const e of logOrders) byId.set(e.id, e);
  for (const m of mirror) {
    const own = byId.get(m.id);
    if (!own) byId.set(m.id, m);
    else if (m.lanDelivery.state === "acked" && own.lanDelivery.state !== "acked") {
      byId.set(m.id, { ...own, lanDelivery: m.lanDelivery });
    }
  }
  return [...byId.values()].sort(byCreated);
}

/**
 * When a change reaches the journal: "now"; "pass", with the other changes of
 * the same replay pass, at its flush (or with any earlier write); "memory",
 * only with the next write, for bookkeeping that only diagnoses (a resend's
 * attempt and time, "sent") and that the mirror shows meanwhile.
 */
export type Write = "now" | "pass" | "memory";

export interface OfflineQueue {
  loadOfflineQueue(): Promise<OfflineQueuedOrder[]>;
  persistOfflineQueue(entries: OfflineQueuedOrder[]): Promise<void>;
  enqueueOfflineOrder(entry: OfflineQueuedOrder): Promise<void>;
  /** `keepAcked`: the patch is a resend's record, which an acknowledgement outranks. */
  updateLanDelivery(
    id: string,
    patch: Partial<LanDeliveryState>,
    options?: { keepAcked?: boolean; write?: Write },
  ): Promise<void>;
  removeOfflineOrder(id: string, write?: Write): Promise<void>;
  recordOfflineSyncFailure(
    id: string,
    error: string,
    failure?: unknown,
    write?: Write,
  ): Promise<void>;
  /** Writes what changes of a pass left in memory, in one journal write. */
  flushOfflineQueue(): Promise<void>;
  /** Loads the queue when it is not in memory yet (which validates the journal) and re-mirrors it. */
  normalizeOfflineQueue(): Promise<void>;
  getOfflineQueueEntries(): OfflineQueuedOrder[];
  /**
   * The entries as the replay sends them: inside the shell the journal's copy
   * held in memory (whole), else the mirror.
   */
  getReplayEntries(): OfflineQueuedOrder[];
  /** The stopped entries moved to the archive (read from the journal once, then kept). */
  getArchivedEntries(): Promise<OfflineQueuedOrder[]>;
  /** Whether an order not charged yet would still fit (`queueCanTake`), synchronously. */
  canTake(candidate: OfflineQueuedOrder): boolean;
  /** The share of the capacity the queued orders may come to take (0 to 1 and over). */
  fillRatio(): number;
}

export function createOfflineQueue(env: OfflineQueueEnvironment): OfflineQueue {
  let chain: Promise<unknown> = Promise.resolve();
  const serial = <T>(work: () => Promise<T>): Promise<T> => {
    const run = chain.then(work, work);
    chain = run.catch(() => undefined);
    return run;
  };
  const nowIso = () => env.now().toISOString();
  const fits = (operationId: string) => (orders: OfflineQueuedOrder[]) =>
    recordBytes({ version: 1, operationId, updatedAt: nowIso(), orders }) <=
    OFFLINE_QUEUE_MAX_BYTES;

  // The whole entries last loaded or persisted, for the capacity's estimate
  // (inside the shell the mirror lacks what it strips).
  let known: OfflineQueuedOrder[] | null = null;
  // Whether the journal holds a queue record (null: not known yet).
  let journalHolds: boolean | null = null;
  // Changes of a replay pass kept in memory until the pass writes them at once.
  let unwritten = false;
  // Inside the shell the queue in memory, once loaded; elsewhere the mirror is the queue.
  const inMemory = () => (known && env.isNative() ? known : null);
  const sizing = (): { entries: OfflineQueuedOrder[]; extra: number } => {
    const held = inMemory();
    if (held) return { entries: held, extra: 0 };
    return { entries: readMirror(), extra: env.isNative() ? MIRROR_STRIPPED_ALLOWANCE_BYTES : 0 };
  };

  const readMirror = (): OfflineQueuedOrder[] => {
    try {
      const raw = env.storage()?.getItem(OFFLINE_QUEUE_MIRROR_KEY);
      if (!raw) return [];
      const parsed: unknown = JSON.parse(raw);
      if (!Array.isArray(parsed)) return [];
      return parsed.filter(isObj).map(withDefaults);
    } catch {
      return [];
    }
  };

  const writeMirror = (entries: OfflineQueuedOrder[]) => {
    const storage = env.storage();
    const text = env.isNative()
      ? `[${entries.map(mirrorText).join(",")}]`
      : JSON.stringify(entries);
    storage?.setItem(OFFLINE_QUEUE_MIRROR_KEY, text);
    env.notify();
  };

  // Inside the shell the journal holds the queue once its write returned; a
  // mirror that cannot be written (a full local storage) only delays what the
  // screens read, so it is retried with the latest queue instead of failing a
  // change the journal has kept.
  let mirrorRetry: ReturnType<typeof setTimeout> | null = null;
  const retryMirror = () => {
    mirrorRetry = null;
    if (!known) return;
    try {
      writeMirror(known);
      console.info("[Kiosk 오프라인 큐] 미러 저장 재시도 성공");
    } catch (error) {
      console.warn("[Kiosk 오프라인 큐] 미러 저장 재시도 실패", error);
      mirrorRetry = setTimeout(retryMirror, MIRROR_RETRY_MS);
    }
  };
  const mirrorJournalled = (entries: OfflineQueuedOrder[]) => {
    try {
      writeMirror(entries);
      if (mirrorRetry) clearTimeout(mirrorRetry);
      mirrorRetry = null;
    } catch (error) {
      console.warn("[Kiosk 오프라인 큐] 미러 저장 실패 — 저널에는 저장됨, 다시 시도합니다", error);
      if (!mirrorRetry) mirrorRetry = setTimeout(retryMirror, MIRROR_RETRY_MS);
    }
  };

  async function loadOfflineQueue(): Promise<OfflineQueuedOrder[]> {
    const mirror = readMirror();
    if (!env.isNative()) return mirror;
    const record = await env.wal.load(OFFLINE_QUEUE_SCOPE);
    if (record === null || record === undefined) {
      journalHolds = false;
      known = [...mirror].sort(byCreated);
      return known;
    }
    if (!isQueueRecord(record, OFFLINE_QUEUE_OPERATION_ID)) {
      throw new Error("OFFLINE_ORDER_QUEUE_WAL_CORRUPT");
    }
    journalHolds = true;
    // A mirror whose write failed is older than the journal: nothing of it is merged back.
    const merged = mergeQueue(
      record.orders.filter(isObj).map((e) => withDefaults(e as unknown as Obj)),
      mirrorRetry ? [] : mirror,
    );
    known = merged;
    return merged;
  }

  let archiveKept: OfflineQueuedOrder[] | null = null;
  const archivedOf = (archive: unknown): OfflineQueuedOrder[] =>
    isObj(archive) && Array.isArray(archive.orders) ? (archive.orders as OfflineQueuedOrder[]) : [];
  async function getArchivedEntries(): Promise<OfflineQueuedOrder[]> {
    if (!env.isNative()) return [];
    if (!archiveKept) archiveKept = archivedOf(await env.wal.load(OFFLINE_ARCHIVE_SCOPE));
    return archiveKept;
  }

  async function spill(entries: OfflineQueuedOrder[]): Promise<OfflineQueuedOrder[]> {
    const { kept, removed } = spillReviewEntriesToFit(entries, fits(OFFLINE_QUEUE_OPERATION_ID));
    if (removed.length === 0) return kept;
    const archived = archivedOf(await env.wal.load(OFFLINE_ARCHIVE_SCOPE));
    const { orders, dropped } = appendToOfflineArchive(
      archived,
      removed,
      fits(OFFLINE_ARCHIVE_OPERATION_ID),
    );
    if (dropped.length > 0) {
      console.warn(
        "[Kiosk] offline review archive full; oldest evidence dropped",
        dropped.map((e) => e.id),
      );
    }
    await env.wal.write(OFFLINE_ARCHIVE_SCOPE, {
      version: 1,
      operationId: OFFLINE_ARCHIVE_OPERATION_ID,
      updatedAt: nowIso(),
      orders,
    });
    archiveKept = orders;
    console.warn(
      "[Kiosk] moved offline review entries to archive to keep taking orders",
      removed.map((e) => e.id),
    );
    return kept;
  }

  async function persistOfflineQueue(input: OfflineQueuedOrder[]): Promise<void> {
    let entries = input.map((e) => withDefaults(e as unknown as Obj));
    if (env.isNative()) {
      if (entries.length === 0) {
        const holds =
          journalHolds ??
          isQueueRecord(await env.wal.load(OFFLINE_QUEUE_SCOPE), OFFLINE_QUEUE_OPERATION_ID);
        if (holds) {
          const cleared = await env.wal.clear(OFFLINE_QUEUE_SCOPE, OFFLINE_QUEUE_OPERATION_ID);
          if (cleared === false) throw new Error("OFFLINE_ORDER_QUEUE_WAL_CLEAR_CONFLICT");
        }
        journalHolds = false;
      } else {
        entries = await spill(entries);
        const record: QueueRecord = {
          version: 1,
          operationId: OFFLINE_QUEUE_OPERATION_ID,
          updatedAt: nowIso(),
          orders: entries,
        };
        if (recordBytes(record) > OFFLINE_QUEUE_MAX_BYTES) {
          throw new Error("OFFLINE_ORDER_QUEUE_CAPACITY_EXCEEDED");
        }
        // The native write answers after its fsync, and a failed one fails here;
        // the next change then reloads the journal.
        await env.wal.write(OFFLINE_QUEUE_SCOPE, record);
        journalHolds = true;
      }
    }
    known = entries;
    unwritten = false;
    if (env.isNative()) mirrorJournalled(entries);
    else writeMirror(entries);
  }

  // A failed write leaves the journal as it was, or holding more than this
  // page was told: the next change loads it again.
  async function persistOrReload(entries: OfflineQueuedOrder[]): Promise<void> {
    try {
      await persistOfflineQueue(entries);
    } catch (error) {
      known = null;
      unwritten = false;
      throw error;
    }
  }

  // The page is the journal's only writer and its changes run one at a time,
  // so the queue last persisted is kept in memory: it is loaded once (and again
  // after a failed change) and each change costs one journal write, or none.
  const mutate = (
    change: (entries: OfflineQueuedOrder[]) => OfflineQueuedOrder[] | null,
    write: Write = "now",
  ) =>
    serial(async () => {
      const entries = inMemory() ?? (await loadOfflineQueue());
      const next = change(entries);
      if (!next) return;
      if (write === "now" || !env.isNative()) {
        await persistOrReload(next);
        return;
      }
      known = next.map((e) => withDefaults(e as unknown as Obj));
      if (write === "pass") unwritten = true;
      mirrorJournalled(known);
    });

  const flushOfflineQueue = () =>
    serial(async () => {
      if (unwritten && known) await persistOrReload(known);
    });

  return {
    loadOfflineQueue,
    persistOfflineQueue,
    enqueueOfflineOrder: (entry) =>
      mutate((entries) => {
        if (entries.some((e) => e.id === entry.id)) return entries;
        // A copy: the caller's object may still change, the queue's may not.
        const next = [...entries, withDefaults({ ...(entry as unknown as Obj) })];
        console.info(`[Kiosk 오프라인 큐] 주문 영속 저장: ${entry.id} (${next.length}건)`);
        return next;
      }),
    updateLanDelivery: (id, patch, options = {}) =>
      mutate((entries) => {
        const entry = entries.find((e) => e.id === id);
        if (!entry || (options.keepAcked && entry.lanDelivery.state === "acked")) return null;
        return entries.map((e) => {
          if (e.id !== id) return e;
          const lanDelivery: LanDeliveryState = {
            ...(e.lanDelivery ?? { state: "pending", attempts: 0 }),
            ...patch,
          };
          if (typeof patch.lastError === "string")
            lanDelivery.lastError = capText(patch.lastError, ENTRY_ERROR_MAX_BYTES);
          for (const k of Object.keys(patch) as (keyof LanDeliveryState)[]) {
            if (patch[k] === undefined) delete lanDelivery[k];
          }
          return { ...e, lanDelivery };
        });
      }, options.write),
    removeOfflineOrder: (id, write) =>
      mutate((entries) => entries.filter((e) => e.id !== id), write),
    recordOfflineSyncFailure: (id, fullError, failure = fullError, write = "now") =>
      mutate((entries) => {
        const error = capText(fullError, ENTRY_ERROR_MAX_BYTES);
        const entry = entries.find((e) => e.id === id);
        if (!entry) return null;
        const n = entry.syncAttempts + 1;
        const decision = decideOrderReplay({
          failure,
          failedAttemptCount: n,
          queuedAt: entry.createdAt,
          hasCouponBinding: orderHasCouponBinding(entry.params ?? {}),
          nowMs: env.now().getTime(),
        });
        let next: OfflineQueuedOrder;
        if (decision.action === "block") {
          console.warn(`[Kiosk 오프라인 큐] 재생 중단(${decision.reason}) — 직원 확인 필요: ${id}`);
          const { nextSyncAt: _n, ...rest } = entry;
          void _n;
          next = {
            ...rest,
            syncAttempts: n,
            lastError: error,
            syncState: "manual_review",
            blockedReason: decision.reason,
            blockedDetail: capText(decision.detail, ENTRY_DETAIL_MAX_BYTES),
            blockedAt: entry.blockedAt ?? nowIso(),
          };
        } else {
          next = {
            ...entry,
            syncAttempts: n,
            nextSyncAt: new Date(env.now().getTime() + decision.delayMs).toISOString(),
            lastError: error,
          };
        }
        return entries.map((e) => (e.id === id ? next : e));
      }, write),
    flushOfflineQueue,
    normalizeOfflineQueue: () =>
      serial(async () => {
        const held = inMemory();
        if (!held) {
          await persistOfflineQueue(await loadOfflineQueue());
          return;
        }
        // The mirror follows every change, so it holds nothing the queue lacks
        // unless something else wrote it: that is taken in as a load would.
        const merged = mirrorRetry ? held : mergeQueue(held, readMirror());
        const grew = merged.some((m, i) => m !== held[i]) || merged.length !== held.length;
        if (grew) await persistOrReload(merged);
        else mirrorJournalled(held);
      }),
    getOfflineQueueEntries: readMirror,
    getReplayEntries: () => inMemory() ?? readMirror(),
    getArchivedEntries,
    canTake: (candidate) => {
      const { entries, extra } = sizing();
      return queueCanTake(entries, candidate, extra);
    },
    fillRatio: () => {
      const { entries, extra } = sizing();
      const live = entries.filter((e) => e.syncState !== "manual_review");
      return live.length === 0 ? 0 : queueBoundBytes(live, extra) / OFFLINE_QUEUE_MAX_BYTES;
    },
  };
}

export interface OfflineQueueStatus {
  pending: number;
  blocked: number;
  posUnconfirmed: number;
  lastError: string | null;
  forcedOffline: boolean;
  /** The queue has come to 80 % of its capacity (by the upper estimate of its entries). */
  nearlyFull: boolean;
}

export function queueStatusOf(
  entries: OfflineQueuedOrder[],
  forcedOffline: boolean,
  fillRatio = 0,
): OfflineQueueStatus {
  const live = entries.filter((e) => e.syncState !== "manual_review");
  const first = live[0];
  return {
    pending: live.length,
    blocked: entries.length - live.length,
    posUnconfirmed: live.filter((e) => e.lanDelivery.state !== "acked").length,
    lastError: first ? (first.lastError ?? first.lanDelivery.lastError ?? null) : null,
    forcedOffline,
    nearlyFull: fillRatio >= OFFLINE_QUEUE_WARN_RATIO,
  };
}
