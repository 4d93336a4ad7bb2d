// What the refund screen asks of the back end for an order: the whole of what
// is left of it, refunded or, before the store has made it, cancelled, with
// the reason staff chose and who asked.

import type { RefundServerRequest } from "./refundRecords";
import type { RefundOrderView } from "./refundOrderView";
import { isOperatorCurrent, type RefundOperator } from "./reversalRunner";

export const REFUND_REASONS = [
  { value: "damage", label: "파손" },
  { value: "quality", label: "품질불만" },
  { value: "wrong", label: "오주문" },
  { value: "etc", label: "기타" },
] as const;
export type RefundReason = (typeof REFUND_REASONS)[number]["value"];

export const REFUND_START_ERRORS = {
  operatorExpired: "키오스크 관리자 인증이 만료되었습니다. PIN 인증을 다시 진행해 주세요.",
  nothingLeft: "환불 가능한 잔여 금액이 없습니다.",
  memoRequired: "기타 사유는 메모가 필요합니다.",
} as const;

/** An order the store has not made yet is cancelled as well as refunded. */
export function isOrderCancellation(order: Pick<RefundOrderView, "status">): boolean {
  return order.status !== "ready" && order.status !== "completed";
}

/** Why a refund of the order cannot start now, or null. */
export function refundStartError(
  order: RefundOrderView,
  reason: RefundReason,
  memo: string,
  operator: RefundOperator | null,
  now: Date = new Date(),
): string | null {
  if (!isOperatorCurrent(operator, now)) return REFUND_START_ERRORS.operatorExpired;
  if (order.remainingAmount <= 0) return REFUND_START_ERRORS.nothingLeft;
  if (reason === "etc" && memo.trim() === "") return REFUND_START_ERRORS.memoRequired;
  return null;
}

export function buildRefundRequest(
  order: RefundOrderView,
  reason: RefundReason,
  memo: string,
  operator: Pick<RefundOperator, "staffId" | "staffName">,
): RefundServerRequest {
  if (isOrderCancellation(order)) {
    return {
      orderId: order.id,
      mode: "cancel",
      reasonCode: reason === "wrong" ? "other" : "operational_issue",
      reasonDetail: memo.trim(),
      staffId: operator.staffId,
      processedBy: operator.staffName,
    };
  }
  return {
    orderId: order.id,
    mode: "refund",
    refundReason: reason,
    reasonMemo: memo.trim(),
    refundItems: order.items
      .filter((item) => item.refundableQuantity > 0)
      .map((item) => ({
        orderItemId: item.id,
        menuName: item.menuName,
        quantity: item.refundableQuantity,
        amount: item.refundableQuantity * item.unitPrice,
      })),
    staffId: operator.staffId,
    processedBy: operator.staffName,
  };
}
