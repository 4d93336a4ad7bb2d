// The payments side of a receipt. A gift voucher is money the customer brought,
// so the receipt prints it as a payment, not as a discount: its amount moves
// out of the discounts and back into the total that the VAT is taken from.

import {
  GIFTICON_LABEL,
  buildGifticonPaymentLine,
  stripGifticonDiscountLine,
  type MoneyLine,
  type ReceiptSnapshot,
} from "../shared/receiptSnapshot";

export interface ReceiptWithPayments extends ReceiptSnapshot {
  vatTaxable: number;
  vat: number;
  gifticonPayment: MoneyLine | null;
}

/** A receipt's VAT: the total divided by 11, to the nearest won (halves up). */
export const vatOf = (total: number): number => Math.round(total / 11);

export function applyGifticonAsPayment(s: ReceiptSnapshot): ReceiptWithPayments {
  const payment = buildGifticonPaymentLine(s.gifticon);
  const used = payment?.amount ?? 0;
  let difference = 0;
  if (s.gifticon) {
    const label = s.gifticon.label;
    const line = s.discountLines.find((l) => l.label === GIFTICON_LABEL || l.label === label);
    difference = Math.max(0, (line?.amount ?? used) - used);
  }
  const total = s.total + used;
  const vat = vatOf(total);
  return {
    ...s,
    discount: Math.max(0, s.discount - used),
    discountLines: stripGifticonDiscountLine(s.discountLines, s.gifticon, difference),
    total,
    vatTaxable: total - vat,
    vat,
    gifticonPayment: payment,
  };
}

/** The voucher's payment line first, then what was charged by the method. */
export function buildReceiptPayments(
  r: Pick<ReceiptWithPayments, "gifticonPayment">,
  label: string,
  charged: number,
): MoneyLine[] {
  const lines: MoneyLine[] = [];
  if (r.gifticonPayment) lines.push(r.gifticonPayment);
  if (charged > 0) lines.push({ label, amount: charged });
  return lines;
}

const METHOD_LABELS: Record<string, string> = {
  card: "신용카드",
  cash: "현금",
  easy: "간편결제",
  prepaid: "선불카드",
  store_prepaid: "선불카드",
  coupon: "쿠폰/교환권",
  point: "포인트",
  b2b_corporate_point: "임직원 복지포인트",
  mixed: "혼합 결제",
};

/** The Korean label of a payment method; an unknown method prints as a card. */
export function receiptPaymentMethodLabel(method: unknown): string {
  if (typeof method === "string" && Object.hasOwn(METHOD_LABELS, method))
    return METHOD_LABELS[method];
  return METHOD_LABELS.card;
}
