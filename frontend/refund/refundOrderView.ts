// An order as the refund reads it: one row of `kiosk_refund_order_rows` with
// its first payment, what was refunded of it before (the payment's
// cancellation history) and what is left.

import { isPlainObject, type Plain } from "./wireJson";

export interface RefundOrderItem {
  id: string;
  menuName: string;
  quantity: number;
  unitPrice: number;
  totalPrice: number;
  refundedQuantity: number;
  refundableQuantity: number;
}

export interface RefundOrderView {
  id: string;
  orderNumber: string;
  totalAmount: number;
  createdAt: string;
  refundStatus: string;
  status: string;
  channel: string | null;
  paymentMethod: string | null;
  paidAt: string | null;
  pgProvider: string | null;
  paymentAmount: number;
  /** The payment's card information: approvals, split parts, cash receipts. */
  cardInfo: Plain;
  refundedAmount: number;
  /** The payment amount less what was refunded before, never below 0. */
  remainingAmount: number;
  hasTerminalPayment: boolean;
  items: RefundOrderItem[];
}

const numberOr = (value: unknown, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;
const textOr = <T>(value: unknown, fallback: T) => (typeof value === "string" ? value : fallback);
const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function cancelHistory(payment: Plain): Plain[] {
  const raw = payment.kicc_raw_response;
  return listOf(isPlainObject(raw) ? raw.cancel_history : null).filter(isPlainObject);
}

function refundedQuantityOf(history: Plain[], itemId: string): number {
  let sum = 0;
  for (const entry of history) {
    for (const line of listOf(entry.refund_items)) {
      if (!isPlainObject(line) || line.order_item_id !== itemId) continue;
      const quantity = numberOr(line.quantity, 0);
      if (quantity > 0) sum += quantity;
    }
  }
  return sum;
}

/** Whether card information carries anything the terminal would have to reverse. */
function carriesTerminalEvidence(info: unknown): boolean {
  if (!isPlainObject(info)) return false;
  const receipts = info.cash_receipts;
  return (
    info.kicc_terminal != null ||
    info.approval_no != null ||
    info.cash_receipt != null ||
    (Array.isArray(receipts) && receipts.length > 0)
  );
}

function displayNumberOf(row: Plain): string {
  const display = row.display_number;
  if (typeof display === "number" && Number.isFinite(display)) return String(display);
  if (typeof display === "string" && display.trim() !== "") return display.trim();
  return textOr(row.order_number, "");
}

export function toRefundOrderView(row: Plain): RefundOrderView {
  const payment = listOf(row.payments).find(isPlainObject) ?? null;
  const totalAmount = numberOr(row.total, 0);
  const paymentAmount = payment ? numberOr(payment.amount, totalAmount) : totalAmount;
  const cardInfo = payment && isPlainObject(payment.card_info) ? payment.card_info : {};
  const history = payment ? cancelHistory(payment) : [];
  const refundedAmount = history.reduce(
    (sum, entry) => sum + Math.max(numberOr(entry.requested_amount, 0), 0),
    0,
  );
  const splits = listOf(cardInfo.split_payments);
  const items = listOf(row.order_items)
    .filter(isPlainObject)
    .map((item): RefundOrderItem => {
      const id = textOr(item.id, "");
      const quantity = numberOr(item.quantity, 0);
      const refundedQuantity = refundedQuantityOf(history, id);
      return {
        id,
        menuName: textOr(item.menu_name, ""),
        quantity,
        unitPrice: numberOr(item.unit_price, 0),
        totalPrice: numberOr(item.total_price, 0),
        refundedQuantity,
        refundableQuantity: Math.max(quantity - refundedQuantity, 0),
      };
    });
  return {
    id: textOr(row.id, ""),
    orderNumber: displayNumberOf(row),
    totalAmount,
    createdAt: textOr(row.created_at, ""),
    refundStatus: textOr(row.refund_status, "none"),
    status: textOr(row.status, ""),
    channel: textOr(row.channel, null),
    paymentMethod: payment ? textOr(payment.method, null) : null,
    paidAt: payment ? textOr(payment.paid_at, null) : null,
    pgProvider: payment ? textOr(payment.pg_provider, null) : null,
    paymentAmount,
    cardInfo,
    refundedAmount,
    // What was refunded before is not refunded again.
    remainingAmount: Math.max(paymentAmount - refundedAmount, 0),
    hasTerminalPayment:
      carriesTerminalEvidence(cardInfo) ||
      splits.some((part) => isPlainObject(part) && carriesTerminalEvidence(part.card_info)),
    items,
  };
}
