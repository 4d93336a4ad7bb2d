// The order provider's background loops, each a start function that answers
// its stop: the resend of queued orders to the point-of-sale terminal with
// the handling of its acknowledgements, the report of stopped orders, the
// refresh of the tracked order and the recording of an order's language.

import { getReportDeviceId } from "../shell/backendClient";
import { isPostgresUuid } from "../shell/uuid";
import { getLanBus, onLanBusRebuild, type LanBus, type LanEnvelope } from "../shell/lanBus";
import { buildLanOrderPayload, type TrackedOrder } from "./kioskOrders";
import {
  maskVoucherNumber,
  OFFLINE_QUEUE_CHANGED_EVENT,
  type OfflineQueue,
  type OfflineQueuedOrder,
} from "./offlineQueue";
import type { RpcClient } from "./orderCommit";

export const LAN_RESEND_PERIOD_MS = 5_000;
export const RECOVERY_REPORT_PERIOD_MS = 60_000;
export const TRACKED_ORDER_PERIOD_MS = 10_000;

/** One pass: every order of the store not yet acknowledged, one after another, when the bus is open. */
export async function resendPass(bus: LanBus, storeId: string, queue: OfflineQueue): Promise<void> {
  if (bus.getStatus() !== "open") return;
  const waiting = queue
    .getOfflineQueueEntries()
    .filter((e) => e.params?.storeId === storeId && e.lanDelivery.state !== "acked");
  for (const listed of waiting) {
    // The terminal may have acknowledged it while the pass recorded an earlier send.
    const entry = queue.getOfflineQueueEntries().find((e) => e.id === listed.id);
    if (!entry || entry.lanDelivery.state === "acked") continue;
    const payload = buildLanOrderPayload(entry);
    if (!payload) continue;
    const sent = bus.send("order_created", payload);
    await queue
      .updateLanDelivery(
        entry.id,
        {
          state: sent ? "sent" : "pending",
          attempts: (entry.lanDelivery.attempts ?? 0) + 1,
          lastAttemptAt: new Date().toISOString(),
          lastError: sent ? "POS_ACK_WAITING" : "POS_LAN_SOCKET_NOT_OPEN",
        },
        // A resend's attempt and time only diagnose: the mirror shows them.
        { keepAcked: true, write: "memory" },
      )
      .catch((error: unknown) => console.warn("[Kiosk LAN] 재전송 상태 저장 실패", error));
  }
}

export function handleOrderAck(
  envelope: LanEnvelope,
  storeId: string,
  queue: OfflineQueue,
): Promise<void> {
  const payload = (envelope.payload ?? {}) as Record<string, unknown>;
  const id = payload.clientOrderId;
  if (envelope.storeId !== storeId || typeof id !== "string" || id === "") return Promise.resolve();
  const patch =
    payload.accepted === true
      ? {
          state: "acked" as const,
          acknowledgedAt:
            typeof payload.acknowledgedAt === "string"
              ? payload.acknowledgedAt
              : new Date().toISOString(),
          lastError: undefined,
        }
      : {
          state: "pending" as const,
          lastError:
            typeof payload.detail === "string" && payload.detail
              ? payload.detail
              : "POS_ORDER_REJECTED",
        };
  return queue
    .updateLanDelivery(id, patch)
    .catch((error: unknown) => console.warn("[Kiosk LAN] POS ACK 영속 저장 실패", error));
}

/**
 * Resends every 5 s and whenever the bus opens, and follows the bus when a new
 * terminal address rebuilds it. Acknowledgements only change delivery states.
 */
export function startLanResend(storeId: string, queue: OfflineQueue): () => void {
  let bus: LanBus = getLanBus();
  let passing = false;
  const pass = () => {
    if (passing) return;
    passing = true;
    resendPass(bus, storeId, queue).finally(() => {
      passing = false;
    });
  };
  let unsubscribe: (() => void)[] = [];
  const attach = () => {
    for (const u of unsubscribe) u();
    unsubscribe = [
      bus.subscribe("order_created_ack", (e) => void handleOrderAck(e, storeId, queue)),
      bus.onStatusChange((status) => {
        if (status === "open") pass();
      }),
    ];
  };
  attach();
  const stopRebuild = onLanBusRebuild(() => {
    bus = getLanBus();
    attach();
    pass();
  });
  const timer = setInterval(pass, LAN_RESEND_PERIOD_MS);
  pass();
  return () => {
    clearInterval(timer);
    stopRebuild();
    for (const u of unsubscribe) u();
  };
}

export function describeInumberRedemption(voucher: unknown): string {
  if (!voucher) return "";
  try {
    const v = voucher as Record<string, unknown>;
    const text = (x: unknown) => (x === undefined || x === null || x === "" ? "?" : String(x));
    const num = typeof v.couponNum === "string" ? v.couponNum.trim() : "";
    const masked = num === "" ? "?" : maskVoucherNumber(num);
    return [
      "INUMBER",
      `coupon=${masked}`,
      `type=${text(v.couponType)}`,
      `amount=${text(v.amount)}`,
      `brandAuth=${text(v.brandAuthCode)}`,
      `originalAuth=${text(v.originalAuthCode)}`,
    ].join(" ");
  } catch {
    return "INUMBER";
  }
}

const trimmedOrNull = (v: unknown) => (typeof v === "string" && v.trim() !== "" ? v.trim() : null);

/** The most entries one report may carry (the back end refuses more). */
export const RECOVERY_REPORT_MAX_ITEMS = 64;

/**
 * The stopped orders of this store, the queue's first and then the archive's
 * (an id in both once), for report number `turn`. The back end closes no
 * entry that a report leaves out, so when more than a report can carry are
 * stopped, the reports take them in turn, 64 at a time, round the list.
 */
export function recoveryReportItems(
  entries: OfflineQueuedOrder[],
  storeId: string,
  archived: OfflineQueuedOrder[] = [],
  turn = 0,
): Record<string, unknown>[] {
  const seen = new Set<string>();
  const stopped = [...entries, ...archived].filter((e) => {
    if (e.syncState !== "manual_review" || e.params?.storeId !== storeId || seen.has(e.id))
      return false;
    seen.add(e.id);
    return true;
  });
  const max = RECOVERY_REPORT_MAX_ITEMS;
  const chosen =
    stopped.length <= max
      ? stopped
      : Array.from(
          { length: max },
          (_, i) => stopped[(((turn * max) % stopped.length) + i) % stopped.length],
        );
  return chosen.map((e) => {
    const voucher = e.params.inumberRedemption;
    const evidence = (e.params.cardInfo?.kicc_terminal ?? {}) as Record<string, unknown>;
    const reason =
      (voucher ? `${describeInumberRedemption(voucher)} | ` : "") +
      `${e.blockedReason || "REPLAY_BLOCKED"}: ${e.blockedDetail || e.lastError || ""}`;
    return {
      operation_id: e.id,
      client_order_id: e.id,
      method: e.params.paymentMethod === "easy" ? "easy" : "card",
      amount: e.params.total,
      dispatched_at: e.createdAt,
      wal_reason: reason.slice(0, 2048),
      approval_no: trimmedOrNull(evidence.approval_no),
      transaction_id: trimmedOrNull(evidence.transaction_id),
      transaction_date: trimmedOrNull(evidence.transaction_date),
    };
  });
}

export function startRecoveryReport(
  client: RpcClient,
  storeId: string,
  token: string,
  queue: OfflineQueue,
): () => void {
  let turn = 0;
  let stopped = false;
  const report = async () => {
    const archived = await queue.getArchivedEntries().catch((error: unknown) => {
      console.warn("[Kiosk] offline archive not read for the recovery report", error);
      return [];
    });
    if (stopped) return;
    const items = recoveryReportItems(queue.getOfflineQueueEntries(), storeId, archived, turn);
    turn += 1;
    await client.rpc("kiosk_report_payment_recovery_pending", {
      p_store_id: storeId,
      p_device_order_token: token,
      p_device_id: getReportDeviceId(),
      p_items: items,
    });
  };
  const send = () => void report().catch(() => undefined);
  const timer = setInterval(send, RECOVERY_REPORT_PERIOD_MS);
  window.addEventListener(OFFLINE_QUEUE_CHANGED_EVENT, send);
  send();
  return () => {
    stopped = true;
    clearInterval(timer);
    window.removeEventListener(OFFLINE_QUEUE_CHANGED_EVENT, send);
  };
}

export async function refreshTrackedOrder(
  client: RpcClient,
  storeId: string,
  token: string,
  order: TrackedOrder,
): Promise<Partial<TrackedOrder> | null> {
  const { data, error } = await client.rpc("kiosk_read_tracked_order", {
    p_store_id: storeId,
    p_device_order_token: token,
    p_client_order_id: order.clientOrderId,
    p_expected_total: order.totalAmount,
    ...(isPostgresUuid(order.id) ? { p_order_id: order.id } : {}),
  });
  if (error) {
    console.warn("[Kiosk] tracked order refresh failed:", (error as { message?: string }).message);
    return null;
  }
  const row = data as Record<string, unknown> | null;
  if (!row) return null;
  return {
    id: row.id === undefined || row.id === null ? order.id : String(row.id),
    status: typeof row.status === "string" ? row.status : order.status,
    ...(typeof row.estimated_time === "number" ? { estimatedTime: row.estimated_time } : {}),
  };
}

export async function recordOrderLanguage(
  client: RpcClient | null,
  args: { storeId: string; orderId: string; language: string; deviceOrderToken: string | null },
  wait: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
): Promise<void> {
  if (args.language === "ko" || !client) return;
  const pauses = [0, 1000, 3000];
  for (const pause of pauses) {
    if (pause) await wait(pause);
    try {
      const { data, error } = await client.rpc("kiosk_set_order_language", {
        p_store_id: args.storeId,
        p_order_id: args.orderId,
        p_language: args.language,
        p_device_order_token: args.deviceOrderToken,
      });
      if (!error) {
        const reply = data as { success?: boolean; error?: string } | null;
        if (!reply?.success) console.warn("[Kiosk] order language not recorded", reply?.error);
        return;
      }
      if ((error as { code?: string }).code === "PGRST202") return;
    } catch {
      // The next try.
    }
  }
  console.warn("[Kiosk] order language record failed after retries");
}
