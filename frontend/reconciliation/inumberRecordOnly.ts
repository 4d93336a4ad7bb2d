// Binding a gift voucher, already redeemed at the broker, to its committed
// order: written ahead into local storage, sent once, removed when the broker
// confirms, and retried every 30 s and on "online" until it does.

export const INUMBER_RECORD_ONLY_QUEUE_KEY = "kiosk_inumber_record_only_queue_v1";
export const INUMBER_RECORD_ONLY_RETRY_MS = 30_000;

export interface InumberRecordOnlyIntent {
  orderId: string;
  storeId: string;
  couponNum: string;
  compCode: string;
  couponType: string;
  authPrice: number;
  brandAuthCode: string;
  originalAuthCode: string;
  resultCode: "0000";
}

export interface QueuedRecordOnlyIntent extends InumberRecordOnlyIntent {
  createdAt: string;
  attempts: number;
  lastAttemptedAt?: string;
  lastError?: string;
}

export type RecordOnlyBody = InumberRecordOnlyIntent & {
  processType: "L1";
  recordOnly: true;
  channel: "kiosk";
};

export type RecordOnlySender = (
  body: RecordOnlyBody,
) => Promise<{ data: unknown; error: { message?: string } | null }>;

export interface RecordOnlyOutcome {
  ok: boolean;
  durable: boolean;
  queued: boolean;
  error?: string;
}

export const VOUCHER_TEXTS = [
  "couponNum",
  "compCode",
  "couponType",
  "brandAuthCode",
  "originalAuthCode",
] as const;
const TEXTS = ["orderId", "storeId", ...VOUCHER_TEXTS] as const;
const FIELDS = [...TEXTS, "authPrice", "resultCode"] as const;

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);

export function normalizeRecordOnlyIntent(raw: unknown): InumberRecordOnlyIntent | null {
  if (!isObj(raw)) return null;
  const out: Obj = { resultCode: "0000" };
  for (const k of TEXTS) {
    const v = typeof raw[k] === "string" ? (raw[k] as string).trim() : "";
    if (!v) return null;
    out[k] = v;
  }
  const price = raw.authPrice;
  if (typeof price !== "number" || !Number.isFinite(price) || price <= 0) return null;
  out.authPrice = price;
  return out as unknown as InumberRecordOnlyIntent;
}

function isQueued(v: unknown): v is QueuedRecordOnlyIntent {
  if (!isObj(v) || v.resultCode !== "0000") return false;
  if (normalizeRecordOnlyIntent(v) === null) return false;
  const attempts = v.attempts;
  return (
    typeof v.createdAt === "string" &&
    v.createdAt.trim() !== "" &&
    typeof attempts === "number" &&
    Number.isInteger(attempts) &&
    attempts >= 0
  );
}

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

function readQueue(): QueuedRecordOnlyIntent[] {
  try {
    const raw = storage()?.getItem(INUMBER_RECORD_ONLY_QUEUE_KEY);
    if (!raw) return [];
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed) || !parsed.every(isQueued)) {
      throw new Error("INUMBER_RECORD_ONLY_QUEUE_CORRUPTED");
    }
    return parsed;
  } catch (error) {
    const code =
      error instanceof Error && error.message === "INUMBER_RECORD_ONLY_QUEUE_CORRUPTED"
        ? error.message
        : "INUMBER_RECORD_ONLY_QUEUE_READ_FAILED";
    console.warn("[Kiosk] iNumber recordOnly queue read failed:", code);
    throw new Error(code);
  }
}

function writeQueue(queue: QueuedRecordOnlyIntent[]): void {
  const s = storage();
  if (!s) throw new Error("INUMBER_RECORD_ONLY_STORAGE_UNAVAILABLE");
  s.setItem(INUMBER_RECORD_ONLY_QUEUE_KEY, JSON.stringify(queue));
}

function writeAhead(intent: InumberRecordOnlyIntent): void {
  const queue = readQueue();
  const same = queue.find((q) => q.orderId === intent.orderId);
  if (same) {
    if (FIELDS.some((k) => same[k] !== intent[k]))
      throw new Error("INUMBER_RECORD_ONLY_ORDER_CONFLICT");
    writeQueue(queue);
    return;
  }
  writeQueue([...queue, { ...intent, createdAt: new Date().toISOString(), attempts: 0 }]);
}

function changeQueue(change: (q: QueuedRecordOnlyIntent[]) => QueuedRecordOnlyIntent[]): void {
  writeQueue(change(readQueue()));
}

const removeIntent = (orderId: string) =>
  changeQueue((q) => q.filter((e) => e.orderId !== orderId));

const noteFailure = (orderId: string, error: string) =>
  changeQueue((q) =>
    q.map((e) =>
      e.orderId === orderId
        ? {
            ...e,
            attempts: e.attempts + 1,
            lastAttemptedAt: new Date().toISOString(),
            lastError: error,
          }
        : e,
    ),
  );

const inFlight = new Set<string>();
const ALREADY_IN_FLIGHT = "INUMBER_RECORD_ONLY_ALREADY_IN_FLIGHT";

async function sendOnce(
  intent: InumberRecordOnlyIntent,
  sender: RecordOnlySender,
): Promise<{ ok: true } | { ok: false; error: string }> {
  if (inFlight.has(intent.orderId)) return { ok: false, error: ALREADY_IN_FLIGHT };
  inFlight.add(intent.orderId);
  try {
    const reply = await sender({
      ...intent,
      processType: "L1",
      recordOnly: true,
      channel: "kiosk",
    });
    if (reply.error) {
      return {
        ok: false,
        error: reply.error.message?.trim() || "INUMBER_RECORD_ONLY_INVOKE_FAILED",
      };
    }
    const data = isObj(reply.data) ? reply.data : {};
    if (data.ok === true && data.recordOnly === true && data.applied === true) return { ok: true };
    const text = typeof data.error === "string" ? data.error.trim() : "";
    return { ok: false, error: text || "INUMBER_RECORD_ONLY_NOT_CONFIRMED" };
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  } finally {
    inFlight.delete(intent.orderId);
  }
}

export async function recordInumberRedemption(
  raw: unknown,
  sender: RecordOnlySender,
): Promise<RecordOnlyOutcome> {
  const intent = normalizeRecordOnlyIntent(raw);
  if (!intent) {
    return {
      ok: false,
      durable: false,
      queued: false,
      error: "INUMBER_RECORD_ONLY_INVALID_INTENT",
    };
  }
  let durable = true;
  let aheadError: string | undefined;
  try {
    writeAhead(intent);
  } catch (error) {
    durable = false;
    aheadError = error instanceof Error ? error.message : String(error);
    console.warn("[Kiosk] iNumber recordOnly write-ahead failed:", aheadError);
    if (aheadError === "INUMBER_RECORD_ONLY_ORDER_CONFLICT") {
      return { ok: false, durable: false, queued: true, error: aheadError };
    }
  }
  const sent = await sendOnce(intent, sender);
  if (sent.ok) {
    if (durable) {
      try {
        removeIntent(intent.orderId);
      } catch (error) {
        console.warn("[Kiosk] iNumber recordOnly queue cleanup failed:", error);
        return { ok: true, durable: true, queued: true };
      }
    }
    return { ok: true, durable, queued: false, ...(aheadError ? { error: aheadError } : {}) };
  }
  if (durable) {
    try {
      noteFailure(intent.orderId, sent.error);
    } catch (error) {
      console.warn("[Kiosk] iNumber recordOnly retry metadata update failed:", error);
    }
  }
  return {
    ok: false,
    durable,
    queued: durable,
    error: sent.error || aheadError || "INUMBER_RECORD_ONLY_NOT_CONFIRMED",
  };
}

let retryRun: Promise<{ synced: number; failed: number }> | null = null;

async function runRetry(sender: RecordOnlySender): Promise<{ synced: number; failed: number }> {
  let queue: QueuedRecordOnlyIntent[];
  try {
    queue = readQueue();
  } catch (error) {
    console.warn("[Kiosk] iNumber recordOnly retry blocked by queue read failure:", error);
    return { synced: 0, failed: 1 };
  }
  if (queue.length === 0) return { synced: 0, failed: 0 };
  if (typeof navigator !== "undefined" && navigator.onLine === false) {
    return { synced: 0, failed: queue.length };
  }
  let synced = 0;
  let failed = 0;
  for (const entry of queue) {
    const intent = normalizeRecordOnlyIntent(entry) as InumberRecordOnlyIntent;
    const sent = await sendOnce(intent, sender);
    if (sent.ok) {
      try {
        removeIntent(intent.orderId);
        synced += 1;
      } catch (error) {
        console.warn("[Kiosk] iNumber recordOnly queue cleanup failed:", error);
        failed += 1;
      }
    } else if (sent.error !== ALREADY_IN_FLIGHT) {
      try {
        noteFailure(intent.orderId, sent.error);
      } catch (error) {
        console.warn("[Kiosk] iNumber recordOnly retry metadata update failed:", error);
      }
      failed += 1;
    }
  }
  return { synced, failed };
}

export function retryInumberRecordOnlyQueue(
  sender: RecordOnlySender,
): Promise<{ synced: number; failed: number }> {
  if (retryRun) return retryRun;
  const run = runRetry(sender).finally(() => {
    if (retryRun === run) retryRun = null;
  });
  retryRun = run;
  return run;
}

let loop: {
  sender: RecordOnlySender;
  timer: ReturnType<typeof setInterval>;
  online: () => void;
} | null = null;

export function startInumberRecordOnlyRetry(sender: RecordOnlySender): void {
  stopInumberRecordOnlyRetry();
  const run = () => void retryInumberRecordOnlyQueue(sender);
  loop = { sender, timer: setInterval(run, INUMBER_RECORD_ONLY_RETRY_MS), online: run };
  window.addEventListener("online", run);
  run();
}

export function stopInumberRecordOnlyRetry(): void {
  if (!loop) return;
  clearInterval(loop.timer);
  window.removeEventListener("online", loop.online);
  loop = null;
}

export function triggerInumberRecordOnlyRetry(): void {
  if (loop) void retryInumberRecordOnlyQueue(loop.sender);
}
