// The back end's side of a refund with terminal reversals: the server
// function "kicc-cancel", which approves the plan before anything is sent to
// the terminal ("prepare") and books the refund once the terminal reversed
// every approval ("finalize"). Every answer comes back as a reply and a code;
// nothing here throws for the back end's sake.

import type { BackendClient } from "../shell/backendClient";
import type { RefundEffect, RefundRecoveryJob } from "./refundRecords";

export const REVERSAL_FUNCTION = "kicc-cancel";
export const REVERSAL_EDGE_UNAVAILABLE = "REVERSAL_EDGE_UNAVAILABLE";
export const KIOSK_REVERSAL_PROOF_REQUIRED = "KIOSK_REVERSAL_PROOF_REQUIRED";
export const KIOSK_REFUND_EFFECT_NOT_SUCCEEDED = "KIOSK_REFUND_EFFECT_NOT_SUCCEEDED";

export type ReversalPhase = "prepare" | "finalize";

/** The proof a staff action carries: the device's credential and the operator's PIN check. */
export interface ReversalProof {
  deviceOrderToken: string;
  operatorToken: string;
  deviceId: string;
}

export interface ReversalReply {
  success?: unknown;
  prepared?: unknown;
  error?: unknown;
  [key: string]: unknown;
}

export interface ReversalEdgeResult {
  reply: ReversalReply | null;
  /** The reply's error, or one of this module's codes; null when there is none. */
  code: string | null;
}

/** A failure of the kiosk's own records while it builds a call: never sent. */
export class ReversalBuildError extends Error {
  readonly code = KIOSK_REFUND_EFFECT_NOT_SUCCEEDED;
  constructor() {
    super(KIOSK_REFUND_EFFECT_NOT_SUCCEEDED);
    this.name = "ReversalBuildError";
  }
}

function planEntry(effect: RefundEffect): Record<string, unknown> {
  const source = effect.card ?? effect.cash!;
  return {
    effectId: effect.id,
    kind: effect.kind,
    amount: source.amount,
    sourceApprovalNo: source.approvalNo,
    ...(effect.card ? { sourceTransactionId: effect.card.transactionId } : {}),
    sourceTransactionDate: source.transactionDate,
  };
}

export function buildReversalBody(
  job: RefundRecoveryJob,
  phase: ReversalPhase,
  proof: ReversalProof,
): Record<string, unknown> {
  const body: Record<string, unknown> = {
    ...job.serverRequest,
    storeId: job.storeId,
    phase,
    operationId: job.operationId,
    requestFingerprint: job.requestFingerprint,
    deviceOrderToken: proof.deviceOrderToken,
    operatorToken: proof.operatorToken,
    deviceId: proof.deviceId,
    deviceType: "kiosk",
  };
  if (phase === "prepare") {
    body.originPlan = job.effects.map(planEntry);
    return body;
  }
  const effects = job.effects.map((effect) => {
    if (effect.state !== "succeeded" || !effect.evidence) throw new ReversalBuildError();
    return {
      ...planEntry(effect),
      refundApprovalNo: effect.evidence.refundApprovalNo,
      refundTransactionId: effect.evidence.refundTransactionId,
      refundTransactionDate: effect.evidence.refundTransactionDate,
    };
  });
  body.originEffects = effects;
  body.preCancelledAtOrigin = effects.length > 0;
  if (effects.length > 0) {
    body.originRefundApprovalNo = effects[0].refundApprovalNo;
    body.originRefundTransactionId = effects[0].refundTransactionId;
    body.originRefundTransactionDate = effects[0].refundTransactionDate;
  }
  return body;
}

/** The JSON body of a failed invocation's HTTP reply, when it has one. */
async function failedReplyBody(error: unknown): Promise<ReversalReply | null> {
  const context = (error as { context?: unknown } | null)?.context;
  if (!context || typeof (context as Response).json !== "function") return null;
  try {
    const parsed: unknown = await (context as Response).json();
    return typeof parsed === "object" && parsed !== null ? (parsed as ReversalReply) : null;
  } catch {
    return null;
  }
}

export async function invokeReversalEdge(
  client: Pick<BackendClient, "functions"> | null,
  body: Record<string, unknown> | null,
): Promise<ReversalEdgeResult> {
  if (!client || !body) return { reply: null, code: KIOSK_REVERSAL_PROOF_REQUIRED };
  try {
    const { data, error } = await client.functions.invoke(REVERSAL_FUNCTION, { body });
    let reply = (data ?? null) as ReversalReply | null;
    if (error && reply === null) reply = await failedReplyBody(error);
    const replied = typeof reply?.error === "string" && reply.error !== "" ? reply.error : null;
    return { reply, code: replied ?? (error ? REVERSAL_EDGE_UNAVAILABLE : null) };
  } catch {
    return { reply: null, code: REVERSAL_EDGE_UNAVAILABLE };
  }
}

export type ReversalErrorClass = "discard" | "manual" | "retry";

const DISCARD_CODES = new Set([
  "INVALID_ORIGIN_PLAN",
  "ORIGIN_PLAN_COUNT_MISMATCH",
  "ORIGIN_PLAN_EVIDENCE_MISMATCH",
]);

const MANUAL_PREPARE_CODES = new Set([
  "PREPARE_REQUIRES_ORIGIN_PLAN",
  "ORIGIN_PAYMENT_EVIDENCE_INCOMPLETE",
  "ORIGIN_PAYMENT_EVIDENCE_DUPLICATED",
  "REVERSAL_FINGERPRINT_MISMATCH",
  "REVERSAL_OPERATION_PAYLOAD_CONFLICT",
  "REVERSAL_OPERATION_IN_PROGRESS",
  "REVERSAL_OPERATION_FINALIZING",
  "REVERSAL_OPERATION_MANUAL_REVIEW",
  "TERMINAL_REVERSAL_REQUIRES_MANUAL_RECONCILIATION",
  "KICC_REVERSAL_OWNERSHIP_AMBIGUOUS",
  "PAYMENT_INTEGRITY_MISMATCH",
  "ORDER_ALREADY_CANCELLED",
  "ORDER_ALREADY_REFUNDED",
]);

/** Refusals of "finalize" that no retry can settle. */
const MANUAL_FINALIZE_CODES = new Set([
  "INVALID_ORIGIN_PLAN",
  "ORIGIN_PLAN_COUNT_MISMATCH",
  "ORIGIN_PLAN_EVIDENCE_MISMATCH",
  "REVERSAL_OPERATION_MANUAL_REVIEW",
  "REVERSAL_OPERATION_PAYLOAD_CONFLICT",
  "REVERSAL_ORIGIN_EVIDENCE_CONFLICT",
  "ORDER_ALREADY_CANCELLED",
  "ORDER_ALREADY_REFUNDED",
]);

/** A code without the detail after its first colon. */
export function baseReversalCode(code: string | null | undefined): string {
  return (code ?? "").split(":", 1)[0].trim();
}

/** What a refused or failed "prepare" means for the job. */
export function classifyReversalError(code: string | null | undefined): ReversalErrorClass {
  const base = baseReversalCode(code);
  if (DISCARD_CODES.has(base)) return "discard";
  if (MANUAL_PREPARE_CODES.has(base)) return "manual";
  return "retry";
}

/**
 * Refusals of "prepare" that say the order itself is out of the kiosk's hands
 * (cancelled at the point of sale, refunded, or being refunded by another
 * kiosk). For a job that never reached the terminal they leave nothing to
 * reconcile here: the back end keeps its own operation state.
 */
export const ORDER_SETTLED_ELSEWHERE_CODES = [
  "ORDER_ALREADY_CANCELLED",
  "ORDER_ALREADY_REFUNDED",
  "REVERSAL_OPERATION_IN_PROGRESS",
] as const;
export type OrderSettledElsewhereCode = (typeof ORDER_SETTLED_ELSEWHERE_CODES)[number];

export function orderSettledElsewhere(
  code: string | null | undefined,
): OrderSettledElsewhereCode | null {
  const base = baseReversalCode(code);
  return ORDER_SETTLED_ELSEWHERE_CODES.find((c) => c === base) ?? null;
}

/** The answer of a job's own "prepare" once head office has closed its operation. */
export const REVERSAL_OPERATION_CLOSED = "REVERSAL_OPERATION_FINALIZING";

export function isFinalFinalizeRefusal(code: string | null | undefined): boolean {
  return MANUAL_FINALIZE_CODES.has(baseReversalCode(code));
}
