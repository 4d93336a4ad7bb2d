// Releases a purchase record left live by an earlier sale so that the next one
// can begin. A record that was "approved" or "committing" may stand for a paid
// order that was never written: unless the order is found by its client order
// id, head office gets an evidence event first, because the local archive keeps
// only 32 entries. A record we cannot read is archived as it is stored, with an
// event, instead of blocking every later card sale.

import { supabase } from "../../shell/backendClient";
import { withCheckoutStageDeadline } from "../stageDeadline";
import { isPostgresUuid } from "../../shell/uuid";
import { recordTerminalIncident } from "./appIncidentReporter";
import { fingerprintCollatedJson } from "./collatedJson";
import { INCIDENT_METHOD_MAX } from "./incidentEvent";
import {
  PURCHASE_SCOPE,
  archivePurchaseWalEntry,
  clearPurchaseWal,
  loadPurchaseWal,
  type PurchaseWalRecord,
} from "./purchaseWal";
import { walClear, walLoad } from "./terminalWal";

export const STALE_PURCHASE_WITHOUT_ORDER_STATE = "stale_purchase_released_without_order";
export const CORRUPT_PURCHASE_RELEASED_STATE = "purchase_wal_corrupt_released";
export const CORRUPT_PURCHASE_ENTRY_KIND = "kiosk-corrupt-purchase-record";

export type ReleaseOutcome =
  | { kind: "none" }
  | {
      kind: "released";
      record: PurchaseWalRecord;
      orderFound: boolean | null;
      archived: boolean;
      cleared: boolean;
    }
  | { kind: "corrupt_released"; archived: boolean; cleared: boolean };

/** True when the order of this client order id exists; throws when that cannot be told. */
export type OrderLookup = (clientOrderId: string, expectedTotal: number) => Promise<boolean>;

export interface ReleaseDeps {
  lookupOrder?: OrderLookup;
  record?: typeof recordTerminalIncident;
  log?: (message: string, detail: unknown) => void;
}

function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key)?.trim() || null;
  } catch {
    return null;
  }
}

/** The back end's tracked order of this client order id: a kiosk order of the same total. */
export const lookupTrackedOrder: OrderLookup = async (clientOrderId, expectedTotal) => {
  const storeId = readLocal("kiosk_store_id");
  const token = readLocal("kiosk_device_order_token");
  if (!storeId || !token) throw new Error("STORE_CONNECTION_MISSING");
  const { data, error } = await withCheckoutStageDeadline(
    supabase.rpc("kiosk_read_tracked_order", {
      p_store_id: storeId,
      p_device_order_token: token,
      p_client_order_id: clientOrderId,
      p_expected_total: expectedTotal,
    }),
    "order_lookup",
  );
  if (error) throw error;
  const row = (Array.isArray(data) ? data[0] : data) as Record<string, unknown> | null | undefined;
  return (
    row !== null &&
    typeof row === "object" &&
    row.id != null &&
    row.channel === "kiosk" &&
    Number(row.total) === expectedTotal
  );
};

function orderTotal(record: PurchaseWalRecord): number {
  const total = record.commitPayload?.total;
  return typeof total === "number" && Number.isFinite(total) ? total : record.amount;
}

const defaultLog = (message: string, detail: unknown) => console.error(message, detail);

async function archiveOrLog(
  entry: { operationId: string } & Record<string, unknown>,
  reason: string,
  log: NonNullable<ReleaseDeps["log"]>,
): Promise<boolean> {
  try {
    await archivePurchaseWalEntry(entry, reason);
    return true;
  } catch (error) {
    // The scope is released anyway: one bad archive must not stop every later sale.
    log("[Kiosk] 결제 복구 기록 보관 실패", error);
    return false;
  }
}

/**
 * Archives the live purchase record with `reason` and clears it. A record whose
 * payment may lack its order is reported first; an unreadable one goes through
 * `releaseCorruptPurchaseWal`. A failed read of the log rejects: the slot stays
 * as it is.
 */
export async function releaseStalePurchaseWal(
  reason: string,
  deps: ReleaseDeps = {},
): Promise<ReleaseOutcome> {
  let record: PurchaseWalRecord | null;
  try {
    record = await loadPurchaseWal();
  } catch (error) {
    if (error instanceof Error && error.message === "PURCHASE_WAL_CORRUPT") {
      return releaseCorruptPurchaseWal(reason, deps);
    }
    throw error;
  }
  if (!record) return { kind: "none" };
  const recordIncident = deps.record ?? recordTerminalIncident;
  const log = deps.log ?? defaultLog;
  let orderFound: boolean | null = null;
  if (record.state === "approved" || record.state === "committing") {
    try {
      orderFound = await (deps.lookupOrder ?? lookupTrackedOrder)(
        record.clientOrderId,
        orderTotal(record),
      );
    } catch (error) {
      log("[Kiosk] 결제 복구 기록의 주문 조회 실패", error);
      orderFound = false;
    }
    if (!orderFound) {
      await recordIncident(
        `${STALE_PURCHASE_WITHOUT_ORDER_STATE}:${record.state}`,
        record.amount,
        record.method,
        record.approval,
        null,
        null,
        { clientOrderId: record.clientOrderId },
      );
    }
  }
  const archived = await archiveOrLog(record, reason, log);
  const cleared = await clearPurchaseWal(record);
  return { kind: "released", record, orderFound, archived, cleared };
}

function field<T>(value: unknown, ok: (v: unknown) => boolean, fallback: T): T {
  return ok(value) ? (value as T) : fallback;
}

/** Archives the stored value unchanged (under its own operation id when it has one), then clears it. */
export async function releaseCorruptPurchaseWal(
  reason: string,
  deps: ReleaseDeps = {},
): Promise<ReleaseOutcome> {
  const raw = await walLoad(PURCHASE_SCOPE);
  if (raw === null || raw === undefined) return { kind: "none" };
  const stored = (raw !== null && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const operationId = field<string | null>(
    stored.operationId,
    (v) => typeof v === "string" && v.trim() !== "",
    null,
  );
  const approval = field<Record<string, unknown> | null>(
    stored.approval,
    (v) => v !== null && typeof v === "object",
    null,
  );
  await (deps.record ?? recordTerminalIncident)(
    CORRUPT_PURCHASE_RELEASED_STATE,
    field(
      stored.amount,
      (v) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 2 ** 31 - 1,
      0,
    ),
    field(
      stored.method,
      (v) => typeof v === "string" && v !== "" && v.length <= INCIDENT_METHOD_MAX,
      "card",
    ),
    approval,
    null,
    null,
    { clientOrderId: field(stored.clientOrderId, isPostgresUuid, null) },
  );
  const archived = await archiveOrLog(
    {
      operationId: operationId ?? `unidentified:${fingerprintCollatedJson(raw)}`,
      kind: CORRUPT_PURCHASE_ENTRY_KIND,
      value: raw,
    },
    reason,
    deps.log ?? defaultLog,
  );
  // The native log holds only records with an operation id; without one (a
  // browser fallback value) the next write replaces it anyway.
  const cleared = operationId !== null && (await walClear(PURCHASE_SCOPE, operationId));
  return { kind: "corrupt_released", archived, cleared };
}
