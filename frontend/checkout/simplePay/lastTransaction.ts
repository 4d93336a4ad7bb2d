// Whether the terminal's last transaction is the simple payment whose answer
// was lost or came without its evidence. An answer that said approved but
// lacked evidence is only taken when the terminal's own record of that very
// transaction confirms it.

import type { PaymentResponse } from "../../shell/commands";
import { answeredAnotherCharge } from "../../shared/payment/chargeAnswers";
import { isRecoveredLastTransaction, rawReplyValue } from "../../shared/payment/paymentRules";

/** How long after the send an answer without evidence may still be confirmed by the terminal. */
export const STRICT_MATCH_WINDOW_MS = 120_000;

const present = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

function agentSucceeded(w: PaymentResponse): boolean {
  return rawReplyValue(w, "SUC") === "00" && rawReplyValue(w, "RS04") === "0000";
}

/** The resend answer over the earlier one: each evidence field from w when not blank, else from e. */
export function mergeLastTransaction(e: PaymentResponse, w: PaymentResponse): PaymentResponse {
  const pick = <K extends keyof PaymentResponse>(k: K) => (present(w[k]) ? w[k] : e[k]);
  return {
    ...e,
    ...w,
    approval_no: pick("approval_no") as string | null,
    transaction_id: pick("transaction_id") as string | null,
    transaction_date: pick("transaction_date") as string | null,
    card_name: pick("card_name") as string | null,
    card_no: pick("card_no") as string | null,
    easy_pay_brand: pick("easy_pay_brand") as string | undefined,
    raw_response: { ...(e.raw_response ?? {}), ...(w.raw_response ?? {}) },
  };
}

export interface LastTransactionQuery {
  amount: number;
  sentAtMs: number;
  nowMs: number;
  /** An earlier answer that said success but lacked evidence. */
  earlier?: PaymentResponse | null;
}

/** The approval to take from the resend answer w, or null when it is not this charge. */
export function matchLastTransaction(
  w: PaymentResponse | null | undefined,
  q: LastTransactionQuery,
): PaymentResponse | null {
  if (!w || !agentSucceeded(w)) return null;
  // This charge's own answer never carried the approval (else no lookup was
  // needed), so an approval already given to a charge is another sale's.
  if (answeredAnotherCharge(w)) return null;
  const e = q.earlier;
  if (!e) {
    const ok = isRecoveredLastTransaction(w, {
      expectedAmount: q.amount,
      sentAtMs: q.sentAtMs,
      nowMs: q.nowMs,
    });
    return ok ? w : null;
  }
  const elapsed = q.nowMs - q.sentAtMs;
  const amount = (rawReplyValue(w, "RQ07") ?? "").replace(/\D/g, "");
  const sameAs = (k: "transaction_id" | "transaction_date") =>
    !present(e[k]) || (w[k] ?? "").trim() === (e[k] as string).trim();
  const matches =
    e.success === true &&
    w.success === true &&
    present(w.approval_no) &&
    (rawReplyValue(w, "RQ01") ?? "") === "D1" &&
    amount !== "" &&
    Number(amount) === q.amount &&
    sameAs("transaction_id") &&
    sameAs("transaction_date") &&
    elapsed >= 0 &&
    elapsed <= STRICT_MATCH_WINDOW_MS;
  return matches ? mergeLastTransaction(e, w) : null;
}
