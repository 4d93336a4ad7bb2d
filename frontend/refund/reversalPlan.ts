// The terminal reversals a refund of an order needs, planned from the
// payment's card information before anything is written or sent: one card
// reversal per approval (a split payment has one per card part) and one
// cancellation per cash receipt. An order whose evidence is missing or
// damaged is refused here, with a text for staff.

import type { PaymentResponse } from "../shell/commands";
import type { RefundCashSource, RefundEffect } from "./refundRecords";
import type { RefundOrderView } from "./refundOrderView";
import { isPlainObject } from "./wireJson";

type Plain = Record<string, unknown>;

export type RefundPlan = { effects: RefundEffect[] } | { refusal: string };

export const PLAN_REFUSALS = {
  paidAtMissing:
    "결제 정합성 결함 — paid_at이 누락된 카드 결제는 자동 취소할 수 없습니다. 단말 거래내역과 DB를 수동 대사하세요.",
  refundedBefore: "이미 부분환불된 단말 거래는 자동 취소할 수 없습니다. 수동 대사가 필요합니다.",
  cardEvidence: "카드 원승인 정보가 부족하여 자동 D4 취소할 수 없습니다.",
  receiptDamaged: "현금영수증 원거래 정보가 손상되었습니다.",
  receiptIncompleteBesideSplit: "현금영수증 원거래 정보가 불완전하여 자동 취소할 수 없습니다.",
  receiptIncomplete: "현금영수증 원거래 정보가 부족하여 자동 취소할 수 없습니다.",
  notNative: "단말 통신 환경이 아니므로 자동 환불할 수 없습니다.",
  splitDamaged: (n: number) => `복합결제 ${n}번 원거래 정보가 손상되었습니다.`,
  splitCardEvidence: (n: number) => `복합결제 ${n}번 카드 원승인 정보가 부족합니다.`,
  splitReceiptDamaged: (n: number) => `복합결제 ${n}번 현금영수증 원거래 정보가 손상되었습니다.`,
  splitReceiptIncomplete: (n: number) => `복합결제 ${n}번 현금영수증 원거래 정보가 부족합니다.`,
} as const;

const TERMINAL_METHODS = new Set(["card", "easy", "mixed"]);

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

/** A whole amount given as a number or as a text of digits; null otherwise. */
function amountOf(value: unknown): number | null {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && /^\d{1,9}$/.test(value.trim())) return Number(value.trim());
  return null;
}

interface CardEvidence {
  approvalNo: string;
  transactionId: string;
  transactionDate: string;
  paymentMethod: "credit" | "easy";
}

/** The object a card information's approval is read from: its kicc_terminal when it has one. */
function evidenceSource(info: unknown): Plain | null {
  if (!isPlainObject(info)) return null;
  return isPlainObject(info.kicc_terminal) ? info.kicc_terminal : info;
}

export function cardEvidenceOf(info: unknown): CardEvidence | null {
  const source = evidenceSource(info);
  if (!source) return null;
  const approvalNo = trimmed(source.approval_no);
  const transactionId = trimmed(source.transaction_id);
  const transactionDate = trimmed(source.transaction_date);
  if (!approvalNo || !transactionId || !transactionDate) return null;
  return {
    approvalNo,
    transactionId,
    transactionDate,
    paymentMethod: source.payment_method === "easy" ? "easy" : "credit",
  };
}

/** The cash receipts of card information: its non-empty list, else its single receipt. */
function cashReceiptsOf(info: unknown): unknown[] {
  if (!isPlainObject(info)) return [];
  if (Array.isArray(info.cash_receipts) && info.cash_receipts.length > 0) return info.cash_receipts;
  return isPlainObject(info.cash_receipt) ? [info.cash_receipt] : [];
}

function cashSource(receipt: Plain, defaultAmount: number | null): RefundCashSource | null {
  const approvalNo = trimmed(receipt.approval_no);
  const transactionDate = trimmed(receipt.transaction_date);
  const amount = amountOf(receipt.amount) ?? defaultAmount;
  if (!approvalNo || !transactionDate || amount === null || amount <= 0) return null;
  return {
    approvalNo,
    transactionDate,
    amount,
    reason: "1",
    purpose: receipt.purpose === "01" ? "01" : "00",
    mode: receipt.mode === "voluntary" || receipt.voluntary === true ? "voluntary" : "regular",
  };
}

const cardEffect = (
  id: string,
  evidence: CardEvidence,
  amount: number,
  easy: boolean,
): RefundEffect => ({
  id,
  kind: "card_d4",
  state: "prepared",
  attempts: 0,
  card: {
    approvalNo: evidence.approvalNo,
    transactionId: evidence.transactionId,
    transactionDate: evidence.transactionDate,
    amount,
    paymentMethod: easy ? "easy" : evidence.paymentMethod,
  },
});

const cashEffect = (id: string, cash: RefundCashSource): RefundEffect => ({
  id,
  kind: "cash_receipt_cancel",
  state: "prepared",
  attempts: 0,
  cash,
});

class Refusal {
  constructor(readonly text: string) {}
}

function receiptEffects(
  info: unknown,
  idOf: (j: number) => string,
  defaultAmount: number | null,
  damaged: string,
  incomplete: string,
): RefundEffect[] {
  return cashReceiptsOf(info).map((receipt, j) => {
    if (!isPlainObject(receipt)) throw new Refusal(damaged);
    const cash = cashSource(receipt, defaultAmount);
    if (!cash) throw new Refusal(incomplete);
    return cashEffect(idOf(j), cash);
  });
}

function splitEffects(parts: unknown[], rootInfo: Plain, rootAmount: number): RefundEffect[] {
  const effects: RefundEffect[] = [];
  parts.forEach((part, i) => {
    const n = i + 1;
    if (!isPlainObject(part)) throw new Refusal(PLAN_REFUSALS.splitDamaged(n));
    const amount = amountOf(part.amount);
    if (part.method === "card" || part.method === "easy") {
      const evidence = cardEvidenceOf(part.card_info);
      if (!evidence || amount === null || amount <= 0) {
        throw new Refusal(PLAN_REFUSALS.splitCardEvidence(n));
      }
      effects.push(cardEffect(`d4:split:${i}`, evidence, amount, part.method === "easy"));
    }
    effects.push(
      ...receiptEffects(
        part.card_info,
        (j) => `cash:split:${i}:${j}`,
        amount,
        PLAN_REFUSALS.splitReceiptDamaged(n),
        PLAN_REFUSALS.splitReceiptIncomplete(n),
      ),
    );
  });
  effects.push(
    ...receiptEffects(
      rootInfo,
      (j) => `cash:root:${j}`,
      rootAmount,
      PLAN_REFUSALS.receiptDamaged,
      PLAN_REFUSALS.receiptIncompleteBesideSplit,
    ),
  );
  return effects;
}

function rootEffects(order: RefundOrderView, rootAmount: number): RefundEffect[] {
  const effects: RefundEffect[] = [];
  const method = order.paymentMethod ?? "";
  if (method === "card" || method === "easy" || (method === "mixed" && rootAmount > 0)) {
    const evidence = cardEvidenceOf(order.cardInfo);
    if (!evidence || rootAmount <= 0) throw new Refusal(PLAN_REFUSALS.cardEvidence);
    effects.push(cardEffect("d4:root", evidence, rootAmount, method === "easy"));
  }
  effects.push(
    ...receiptEffects(
      order.cardInfo,
      (j) => `cash:root:${j}`,
      rootAmount,
      PLAN_REFUSALS.receiptDamaged,
      PLAN_REFUSALS.receiptIncomplete,
    ),
  );
  return effects;
}

/** The part of the payment the root approval covers. */
function rootAmountOf(order: RefundOrderView): number {
  if (order.paymentMethod === "mixed") {
    const info = order.cardInfo;
    const named = [info.remaining_payment_amount, info.additional_payment_amount].find(
      (v) => typeof v === "number" && Number.isFinite(v),
    );
    return (
      (named as number | undefined) ??
      (Number.isFinite(order.paymentAmount) ? order.paymentAmount : 0)
    );
  }
  return order.paymentAmount;
}

function effectIdentity(effect: RefundEffect): string {
  const source = effect.card ?? effect.cash!;
  return JSON.stringify([
    effect.kind,
    source.approvalNo,
    effect.card?.transactionId ?? "",
    source.transactionDate,
    source.amount,
  ]);
}

export function planRefundEffects(order: RefundOrderView, native: boolean): RefundPlan {
  const method = order.paymentMethod ?? "";
  if (order.paymentAmount > 0 && TERMINAL_METHODS.has(method) && !order.paidAt) {
    return { refusal: PLAN_REFUSALS.paidAtMissing };
  }
  if (order.refundedAmount > 0 && order.hasTerminalPayment) {
    return { refusal: PLAN_REFUSALS.refundedBefore };
  }
  const rootAmount = rootAmountOf(order);
  const parts = Array.isArray(order.cardInfo.split_payments) ? order.cardInfo.split_payments : [];
  let planned: RefundEffect[];
  try {
    planned =
      parts.length > 0
        ? splitEffects(parts, order.cardInfo, rootAmount)
        : rootEffects(order, rootAmount);
  } catch (error) {
    if (error instanceof Refusal) return { refusal: error.text };
    throw error;
  }
  if (planned.length > 0 && !native) return { refusal: PLAN_REFUSALS.notNative };
  const seen = new Set<string>();
  const effects = planned.filter((effect) => {
    const identity = effectIdentity(effect);
    if (seen.has(identity)) return false;
    seen.add(identity);
    return true;
  });
  return { effects };
}

// --- a simple-pay approval whose number was lost ---

export interface EasyPayApprovalProbe {
  amount: number;
  transactionId: string;
  transactionDate: string;
}

/**
 * A single simple payment whose approval number the kiosk never received, but
 * whose transaction id and date it has: the terminal's last transaction may
 * still prove it.
 */
export function findEasyPayApprovalProbe(order: RefundOrderView): EasyPayApprovalProbe | null {
  const parts = order.cardInfo.split_payments;
  if (Array.isArray(parts) && parts.length > 0) return null;
  if (!Number.isInteger(order.paymentAmount) || order.paymentAmount <= 0) return null;
  const source = evidenceSource(order.cardInfo);
  if (!source || source.payment_method !== "easy" || trimmed(source.approval_no)) return null;
  const transactionId = trimmed(source.transaction_id);
  const transactionDate = trimmed(source.transaction_date);
  if (!transactionId || !transactionDate) return null;
  return { amount: order.paymentAmount, transactionId, transactionDate };
}

/** The approval number of the terminal's last transaction when it is the probed payment. */
export function matchLastTransactionApproval(
  reply: PaymentResponse,
  probe: EasyPayApprovalProbe,
): string | null {
  if (reply.success !== true) return null;
  const approvalNo = trimmed(reply.approval_no);
  if (!/^[0-9A-Za-z]{4,12}$/.test(approvalNo)) return null;
  if (trimmed(reply.transaction_id) !== probe.transactionId) return null;
  if (trimmed(reply.transaction_date) !== probe.transactionDate) return null;
  const raw = reply.raw_response ?? {};
  const field = (key: string) => trimmed(raw[key]);
  const amountDigits = field("RQ07").replace(/\D/g, "");
  const matches =
    field("SUC") === "00" &&
    field("RS04") === "0000" &&
    field("RQ01").toUpperCase() === "D1" &&
    field("RS07") === probe.transactionDate &&
    field("RS08") === probe.transactionId &&
    field("RS09") === approvalNo &&
    amountDigits !== "" &&
    Number(amountDigits) === probe.amount;
  return matches ? approvalNo : null;
}

/**
 * Whether a refund of the order reaches the terminal: a reversal or cash
 * receipt to cancel there, or a lost simple-pay approval to ask it about. A
 * plan the runner would refuse reaches nothing.
 */
export function refundReachesTerminal(order: RefundOrderView): boolean {
  if (findEasyPayApprovalProbe(order)) return true;
  const plan = planRefundEffects(order, true);
  return "effects" in plan && plan.effects.length > 0;
}
