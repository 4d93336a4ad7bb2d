// The free-text lines at the foot of a receipt that tell what the money lines
// cannot: the cash receipts issued for the order and how a gift voucher paid.

import { maskCashReceiptIdentifier } from "./cashReceiptIdentifier";
import { normalizeGifticonUsage } from "./receiptSnapshot";
import { asObject, formatWon, readText, readWholeWon } from "./receiptValues";

export type CashReceiptPurpose = "00" | "01";
export type CashReceiptScope = "cash" | "gifticon_exchange";

export interface CashReceiptLine {
  approvalNo: string;
  /** "01" business expense proof, "00" income deduction. */
  purpose: CashReceiptPurpose;
  maskedIdentifier: string | null;
  amount: number;
  scope: CashReceiptScope;
}

function cashReceiptEntries(cardInfo: unknown): unknown[] {
  const info = asObject(cardInfo);
  if (!info) return [];
  const list = info.cash_receipts;
  if (Array.isArray(list) && list.length > 0) return list;
  return info.cash_receipt != null ? [info.cash_receipt] : [];
}

/** The cash receipts an order's card information records; entries without an approval number are dropped. */
export function readCashReceiptLines(
  cardInfo: unknown,
  fallbackAmount: unknown = 0,
): CashReceiptLine[] {
  const out: CashReceiptLine[] = [];
  for (const raw of cashReceiptEntries(cardInfo)) {
    const o = asObject(raw);
    const approvalNo = readText(o?.approval_no);
    if (!o || approvalNo === "") continue;
    out.push({
      approvalNo,
      purpose: readText(o.purpose) === "01" ? "01" : "00",
      maskedIdentifier: maskCashReceiptIdentifier(o.identifier),
      amount: readWholeWon(o.amount) || readWholeWon(fallbackAmount),
      scope: readText(o.scope) === "gifticon_exchange" ? "gifticon_exchange" : "cash",
    });
  }
  return out;
}

export function buildCashReceiptDetailLines(
  cardInfo: unknown,
  fallbackAmount: unknown = 0,
): string[] {
  const receipts = readCashReceiptLines(cardInfo, fallbackAmount);
  if (receipts.length === 0) return [];
  const lines = ["─ 현금영수증 승인내역 ─"];
  for (const r of receipts) {
    const part = r.scope === "gifticon_exchange" ? "기프티콘 사용분" : "현금 결제분";
    const purpose = r.purpose === "01" ? "지출증빙" : "소득공제";
    lines.push(`${part} (${purpose}) ${formatWon(r.amount)}`, `승인번호 ${r.approvalNo}`);
    if (r.maskedIdentifier) lines.push(`식별번호 ${r.maskedIdentifier}`);
  }
  return lines;
}

export function buildGifticonDetailLines(gifticon: unknown): string[] {
  const usage = normalizeGifticonUsage(gifticon);
  if (!usage) return [];
  const lines = ["─ 기프티콘 사용내역 ─", `${usage.label} 사용액 ${formatWon(usage.usedAmount)}`];
  if (usage.balanceAfter !== undefined) lines.push(`승인 후 잔액 ${formatWon(usage.balanceAfter)}`);
  lines.push(`추가 결제액 ${formatWon(usage.additionalPaymentAmount)}`);
  return lines;
}
