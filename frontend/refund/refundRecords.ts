// The records of the refund recovery journal: one job per order with the
// terminal reversals ("effects") planned for it, and the rules a job must keep
// to be written at all. A job names money that may have moved at the terminal;
// it never carries what would identify the customer.

import { isPostgresUuid } from "../shell/uuid";
import { isPlainObject } from "./wireJson";

export const REFUND_PHASES = [
  "local_prepared",
  "server_prepared",
  "terminal_dispatch",
  "server_pending",
  "server_completed",
  "manual_review",
] as const;
export type RefundPhase = (typeof REFUND_PHASES)[number];

export const REFUND_EFFECT_STATES = [
  "prepared",
  "dispatching",
  "succeeded",
  "rejected",
  "ambiguous",
] as const;
export type RefundEffectState = (typeof REFUND_EFFECT_STATES)[number];

export type RefundEffectKind = "card_d4" | "cash_receipt_cancel";

export interface RefundCardSource {
  approvalNo: string;
  transactionId: string;
  transactionDate: string;
  amount: number;
  paymentMethod: "credit" | "easy";
}

export interface RefundCashSource {
  approvalNo: string;
  transactionDate: string;
  amount: number;
  reason: "1" | "2" | "3";
  purpose: "00" | "01";
  mode: "regular" | "voluntary";
}

export interface RefundEvidence {
  refundApprovalNo: string;
  refundTransactionId?: string;
  refundTransactionDate?: string;
}

export interface RefundEffect {
  id: string;
  kind: RefundEffectKind;
  state: RefundEffectState;
  attempts: number;
  card?: RefundCardSource;
  cash?: RefundCashSource;
  evidence?: RefundEvidence;
  dispatchStartedAt?: string;
  succeededAt?: string;
  lastErrorCode?: string;
}

export type RefundServerRequest = Record<string, unknown>;

export interface RefundRecoveryJob {
  version: 1;
  id: string;
  operationId: string;
  operationRef: string;
  orderId: string;
  storeId: string;
  requestFingerprint: string;
  serverRequest: RefundServerRequest;
  phase: RefundPhase;
  effects: RefundEffect[];
  createdAt: string;
  updatedAt: string;
  lastErrorCode?: string;
}

export const REFUND_JOB_ID_PREFIX = "kiosk:reversal:";
export const TERMINAL_DISPATCH_OUTCOME_UNKNOWN = "TERMINAL_DISPATCH_OUTCOME_UNKNOWN";

/** The recovery number staff read: the operation id's last 8 characters. */
export function operationRefOf(operationId: string): string {
  return operationId.slice(-8);
}

const isText = (value: unknown): value is string => typeof value === "string";
const isFilledText = (value: unknown): value is string =>
  typeof value === "string" && value.trim() !== "";
const isTime = (value: unknown): boolean => isText(value) && Number.isFinite(Date.parse(value));
const isPositiveAmount = (value: unknown): boolean =>
  typeof value === "number" && Number.isFinite(value) && value > 0;
const isOptional = (value: unknown, test: (v: unknown) => boolean) =>
  value === undefined || test(value);

// --- personal data ---

const PERSONAL_KEYS = new Set([
  "phone",
  "phonenumber",
  "mobile",
  "mobilenumber",
  "rrn",
  "ssn",
  "residentnumber",
  "residentregistrationnumber",
  "businessnumber",
  "businessregistrationnumber",
  "taxid",
  "personalnumber",
  "customerphone",
  "customerphonenumber",
]);
const CASH_RECEIPT_COMPANIONS = [
  "phone",
  "mobile",
  "resident",
  "rrn",
  "ssn",
  "tax",
  "business",
  "customer",
  "personal",
];

/** Whether a key names what would identify a customer. */
export function isPersonalKey(key: string): boolean {
  const k = key.replace(/[^\p{L}\p{N}]/gu, "").toLowerCase();
  if (k.includes("identifier") || PERSONAL_KEYS.has(k)) return true;
  return k.includes("cashreceipt") && CASH_RECEIPT_COMPANIONS.some((word) => k.includes(word));
}

/**
 * Whether a value holds, at any depth, a key that names personal data. A value
 * that contains itself counts as personal data too: it cannot be inspected to
 * its end, nor written.
 */
export function holdsPersonalData(value: unknown, ancestors: Set<object> = new Set()): boolean {
  if (typeof value !== "object" || value === null) return false;
  if (ancestors.has(value)) return true;
  ancestors.add(value);
  try {
    if (Array.isArray(value)) return value.some((element) => holdsPersonalData(element, ancestors));
    return Object.entries(value).some(
      ([key, inner]) => isPersonalKey(key) || holdsPersonalData(inner, ancestors),
    );
  } finally {
    ancestors.delete(value);
  }
}

// --- validity ---

function isValidCard(card: unknown): boolean {
  return (
    isPlainObject(card) &&
    isFilledText(card.approvalNo) &&
    isFilledText(card.transactionId) &&
    isFilledText(card.transactionDate) &&
    isPositiveAmount(card.amount) &&
    (card.paymentMethod === "credit" || card.paymentMethod === "easy")
  );
}

function isValidCash(cash: unknown): boolean {
  return (
    isPlainObject(cash) &&
    isFilledText(cash.approvalNo) &&
    isFilledText(cash.transactionDate) &&
    isPositiveAmount(cash.amount) &&
    ["1", "2", "3"].includes(cash.reason as string) &&
    (cash.purpose === "00" || cash.purpose === "01") &&
    (cash.mode === "regular" || cash.mode === "voluntary") &&
    !("identifier" in cash)
  );
}

function isValidEvidence(evidence: unknown): boolean {
  return (
    isPlainObject(evidence) &&
    isFilledText(evidence.refundApprovalNo) &&
    isOptional(evidence.refundTransactionId, isText) &&
    isOptional(evidence.refundTransactionDate, isText)
  );
}

export function isValidRefundEffect(effect: unknown): effect is RefundEffect {
  if (!isPlainObject(effect)) return false;
  const { kind, state } = effect;
  if (!isFilledText(effect.id)) return false;
  if (!REFUND_EFFECT_STATES.includes(state as RefundEffectState)) return false;
  if (!Number.isInteger(effect.attempts) || (effect.attempts as number) < 0) return false;
  if (kind === "card_d4") {
    if (!isValidCard(effect.card) || effect.cash !== undefined) return false;
  } else if (kind === "cash_receipt_cancel") {
    if (!isValidCash(effect.cash) || effect.card !== undefined) return false;
  } else {
    return false;
  }
  if (!isOptional(effect.evidence, isValidEvidence)) return false;
  if (state === "succeeded" && effect.evidence === undefined) return false;
  return (
    isOptional(effect.dispatchStartedAt, isTime) &&
    isOptional(effect.succeededAt, isTime) &&
    isOptional(effect.lastErrorCode, isText)
  );
}

export function isValidRefundJob(job: unknown): job is RefundRecoveryJob {
  if (!isPlainObject(job) || job.version !== 1) return false;
  if (!isPostgresUuid(job.operationId) || job.operationRef !== operationRefOf(job.operationId)) {
    return false;
  }
  if (!isPostgresUuid(job.orderId) || !isPostgresUuid(job.storeId)) return false;
  if (job.id !== REFUND_JOB_ID_PREFIX + job.orderId) return false;
  if (!isText(job.requestFingerprint) || !/^[0-9a-fA-F]{64}$/.test(job.requestFingerprint)) {
    return false;
  }
  if (!isPlainObject(job.serverRequest)) return false;
  if (!REFUND_PHASES.includes(job.phase as RefundPhase)) return false;
  if (!isTime(job.createdAt) || !isTime(job.updatedAt)) return false;
  if (!isOptional(job.lastErrorCode, isText)) return false;
  const effects = job.effects;
  if (!Array.isArray(effects) || !effects.every(isValidRefundEffect)) return false;
  if (new Set(effects.map((e) => e.id)).size !== effects.length) return false;
  if (job.phase === "local_prepared" && effects.some((e) => e.state !== "prepared")) return false;
  if (
    (job.phase === "server_pending" || job.phase === "server_completed") &&
    effects.some((e) => e.state !== "succeeded")
  ) {
    return false;
  }
  return !holdsPersonalData(job.serverRequest) && !holdsPersonalData(effects);
}
