// The record that makes a card payment survive a crash. It is written
// ("dispatching") before a charge is sent to the terminal, moved on by the
// checkout, cleared once the order is committed or queued, and archived with a
// reason when it is found stale or handed to head office. A record left live
// means: money may have been taken and its order may not exist.

import { walClear, walLoad, walWrite, type WalRecord } from "./terminalWal";

export const PURCHASE_SCOPE = "purchase";
export const PURCHASE_ARCHIVE_SCOPE = "purchase-archive";
export const PURCHASE_ARCHIVE_OPERATION_ID = "legacy-simple-pay-archive-v1";
export const PURCHASE_ARCHIVE_LIMIT = 32;
export const PURCHASE_ARCHIVE_REASON_MAX = 256;
export const DEFAULT_ARCHIVE_REASON = "STAFF_DEFERRED_RECONCILIATION";

export const PURCHASE_WAL_STATES = [
  "dispatching",
  "approved",
  "committing",
  "manual_review",
] as const;
export type PurchaseWalState = (typeof PURCHASE_WAL_STATES)[number];
export type PurchaseWalMethod = "card" | "easy";

export interface PurchaseApproval {
  approval_no: string;
  transaction_id?: string;
  transaction_date?: string;
  card_name?: string;
  easy_pay_brand?: string;
}

export interface PurchaseWalRecord {
  version: 1;
  operationId: string;
  clientOrderId: string;
  fingerprint: string;
  state: PurchaseWalState;
  method: PurchaseWalMethod;
  amount: number;
  dispatchedAt: string;
  updatedAt: string;
  approval?: PurchaseApproval;
  /** The order request the commit will send (its `total` is the order's total). */
  commitPayload?: Record<string, unknown>;
  reason?: string;
  [key: string]: unknown;
}

export interface PurchaseWalArchiveEntry {
  archivedAt: string;
  reason: string;
  entry: { operationId: string } & Record<string, unknown>;
}

export interface PurchaseWalArchive {
  version: 1;
  operationId: typeof PURCHASE_ARCHIVE_OPERATION_ID;
  updatedAt: string;
  entries: PurchaseWalArchiveEntry[];
}

export interface BeginPurchaseWal {
  clientOrderId: string;
  fingerprint: string;
  method: PurchaseWalMethod;
  amount: number;
  commitPayload?: Record<string, unknown>;
}

function nowIso(): string {
  return new Date().toISOString();
}

function asWalRecord(record: { operationId: string }): WalRecord {
  return record as unknown as WalRecord;
}

export async function beginPurchaseWal(input: BeginPurchaseWal): Promise<PurchaseWalRecord> {
  const at = nowIso();
  const record: PurchaseWalRecord = {
    version: 1,
    operationId: crypto.randomUUID(),
    clientOrderId: input.clientOrderId,
    fingerprint: input.fingerprint,
    state: "dispatching",
    method: input.method,
    amount: input.amount,
    dispatchedAt: at,
    updatedAt: at,
    ...(input.commitPayload !== undefined ? { commitPayload: input.commitPayload } : {}),
  };
  await walWrite(PURCHASE_SCOPE, asWalRecord(record));
  return record;
}

/** Any field may change except the identity of the payment. */
export async function updatePurchaseWal(
  record: PurchaseWalRecord,
  patch: Partial<PurchaseWalRecord>,
): Promise<PurchaseWalRecord> {
  const next: PurchaseWalRecord = {
    ...record,
    ...patch,
    version: record.version,
    operationId: record.operationId,
    clientOrderId: record.clientOrderId,
    fingerprint: record.fingerprint,
    method: record.method,
    amount: record.amount,
    dispatchedAt: record.dispatchedAt,
    updatedAt: nowIso(),
  };
  await walWrite(PURCHASE_SCOPE, asWalRecord(next));
  return next;
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v);
const isFilledText = (v: unknown): v is string => typeof v === "string" && v !== "";

function approvalIsValid(approval: unknown, method: unknown): boolean {
  if (!isObject(approval) || !isFilledText(approval.approval_no)) return false;
  for (const key of ["transaction_id", "transaction_date"] as const) {
    const value = approval[key];
    if (value !== undefined && !isFilledText(value)) return false;
    if (method === "card" && !isFilledText(value)) return false;
  }
  return true;
}

/** Why a stored value is not a purchase record we can act on; null when it is one. */
export function purchaseWalRecordFault(value: unknown): string | null {
  if (!isObject(value)) return "not an object";
  if (value.version !== 1) return "version";
  for (const key of ["operationId", "clientOrderId", "fingerprint"] as const) {
    if (!isFilledText(value[key])) return key;
  }
  if (!PURCHASE_WAL_STATES.includes(value.state as PurchaseWalState)) return "state";
  if (value.method !== "card" && value.method !== "easy") return "method";
  if (typeof value.amount !== "number" || !Number.isFinite(value.amount) || value.amount <= 0) {
    return "amount";
  }
  if (typeof value.dispatchedAt !== "string" || Number.isNaN(Date.parse(value.dispatchedAt))) {
    return "dispatchedAt";
  }
  if (value.approval !== undefined && !approvalIsValid(value.approval, value.method)) {
    return "approval";
  }
  if (
    (value.state === "approved" || value.state === "committing") &&
    (value.approval === undefined || value.commitPayload === undefined)
  ) {
    return "approval or commitPayload missing";
  }
  return null;
}

/** The live purchase record, or null; fails with "PURCHASE_WAL_CORRUPT" for one we cannot read. */
export async function loadPurchaseWal(): Promise<PurchaseWalRecord | null> {
  const stored = await walLoad(PURCHASE_SCOPE);
  if (stored === null || stored === undefined) return null;
  if (purchaseWalRecordFault(stored) !== null) throw new Error("PURCHASE_WAL_CORRUPT");
  return stored as PurchaseWalRecord;
}

export function clearPurchaseWal(record: { operationId: string }): Promise<boolean> {
  return walClear(PURCHASE_SCOPE, record.operationId);
}

function readArchive(stored: unknown): PurchaseWalArchiveEntry[] {
  if (stored === null || stored === undefined) return [];
  if (
    !isObject(stored) ||
    stored.version !== 1 ||
    stored.operationId !== PURCHASE_ARCHIVE_OPERATION_ID ||
    !Array.isArray(stored.entries)
  ) {
    throw new Error("PURCHASE_WAL_ARCHIVE_CORRUPT");
  }
  return stored.entries as PurchaseWalArchiveEntry[];
}

function holdsEntry(entries: unknown[], operationId: string): boolean {
  return entries.some(
    (e) => isObject(e) && isObject(e.entry) && e.entry.operationId === operationId,
  );
}

/** Appends an entry to the archive (the newest 32 are kept) and reads it back. */
export async function archivePurchaseWalEntry(
  entry: { operationId: string } & Record<string, unknown>,
  reason: string,
): Promise<void> {
  const entries = readArchive(await walLoad(PURCHASE_ARCHIVE_SCOPE));
  if (holdsEntry(entries, entry.operationId)) return;
  const at = nowIso();
  const trimmed = (reason ?? "").trim().slice(0, PURCHASE_ARCHIVE_REASON_MAX);
  const archive: PurchaseWalArchive = {
    version: 1,
    operationId: PURCHASE_ARCHIVE_OPERATION_ID,
    updatedAt: at,
    entries: [
      ...entries,
      { archivedAt: at, reason: trimmed === "" ? DEFAULT_ARCHIVE_REASON : trimmed, entry },
    ].slice(-PURCHASE_ARCHIVE_LIMIT),
  };
  await walWrite(PURCHASE_ARCHIVE_SCOPE, asWalRecord(archive));
  const readBack = await walLoad(PURCHASE_ARCHIVE_SCOPE);
  if (
    !isObject(readBack) ||
    !Array.isArray(readBack.entries) ||
    !holdsEntry(readBack.entries, entry.operationId)
  ) {
    throw new Error("PURCHASE_WAL_ARCHIVE_READBACK_FAILED");
  }
}

/** The archive entry is always written before the clear: a record is never gone without it. */
export async function archiveAndClearPurchaseWal(
  record: PurchaseWalRecord,
  reason: string,
): Promise<void> {
  await archivePurchaseWalEntry(record, reason);
  if (!(await clearPurchaseWal(record))) throw new Error("PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT");
}
