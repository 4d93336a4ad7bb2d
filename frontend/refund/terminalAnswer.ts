// What the terminal's answer to a reversal means. Only an answer that names
// its own approval number counts as done; only a refusal the agent itself
// answered may be sent again; anything else leaves the money's state unknown.

import type { PaymentResponse } from "../shell/commands";
import type { RefundEvidence } from "./refundRecords";

export const TERMINAL_REJECTED = "TERMINAL_REJECTED";
export const TERMINAL_TRANSPORT_AMBIGUOUS = "TERMINAL_TRANSPORT_AMBIGUOUS";
export const TERMINAL_SUCCESS_EVIDENCE_MISSING = "TERMINAL_SUCCESS_EVIDENCE_MISSING";

export type TerminalAnswer =
  | { kind: "succeeded"; evidence: RefundEvidence }
  | { kind: "evidence_missing"; code: typeof TERMINAL_SUCCESS_EVIDENCE_MISSING }
  /** The agent answered a refusal: nothing was reversed. */
  | { kind: "refused"; code: string }
  /** A failure without the agent's reply: it may or may not have reached the terminal. */
  | { kind: "unclear"; code: string };

const CODE = /^[A-Za-z0-9_-]{1,32}$/;

const filled = (value: unknown): string | null =>
  typeof value === "string" && value.trim() !== "" ? value.trim() : null;

function failureCode(reply: PaymentResponse): string {
  const raw = reply.raw_response ?? {};
  for (const candidate of [reply.error_code, raw.SUC, raw.RESULT_CODE]) {
    if (typeof candidate === "string" && candidate !== "") {
      return CODE.test(candidate) ? candidate : TERMINAL_REJECTED;
    }
  }
  return TERMINAL_REJECTED;
}

function hasRawReply(reply: PaymentResponse): boolean {
  const raw = reply.raw_response;
  return typeof raw === "object" && raw !== null && Object.keys(raw).length > 0;
}

export function classifyTerminalAnswer(reply: PaymentResponse | null | undefined): TerminalAnswer {
  if (!reply || typeof reply !== "object") {
    return { kind: "unclear", code: TERMINAL_TRANSPORT_AMBIGUOUS };
  }
  if (reply.success !== true) {
    const code = failureCode(reply);
    return hasRawReply(reply) ? { kind: "refused", code } : { kind: "unclear", code };
  }
  const approvalNo = filled(reply.approval_no);
  if (!approvalNo) return { kind: "evidence_missing", code: TERMINAL_SUCCESS_EVIDENCE_MISSING };
  const evidence: RefundEvidence = { refundApprovalNo: approvalNo };
  const transactionId = filled(reply.transaction_id);
  const transactionDate = filled(reply.transaction_date);
  if (transactionId) evidence.refundTransactionId = transactionId;
  if (transactionDate) evidence.refundTransactionDate = transactionDate;
  return { kind: "succeeded", evidence };
}
