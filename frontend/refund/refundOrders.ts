// The store's orders the refund screen offers: the latest ones, or those a
// search names, read with the operator's proof.

import { type BackendClient } from "../shell/backendClient";
import { errorText } from "../shell/errorText";
import { toRefundOrderView, type RefundOrderView } from "./refundOrderView";
import { isPlainObject } from "./wireJson";
import type { RefundOperator } from "./reversalRunner";

export const REFUND_LIST_LIMIT = 15;
export const REFUND_SEARCH_LIMIT = 30;

export const REFUND_LIST_ERRORS = {
  proofRequired: "키오스크와 운영자 인증이 모두 필요합니다. 다시 로그인해 주세요.",
  failed: "주문 조회에 실패했습니다.",
} as const;

export interface RefundOrderList {
  orders: RefundOrderView[];
  /** A message for staff, or null. */
  error: string | null;
}

export async function fetchRefundOrders(
  client: Pick<BackendClient, "rpc"> | null,
  storeId: string | null,
  deviceOrderToken: string | null,
  operator: RefundOperator | null,
  search: string,
): Promise<RefundOrderList> {
  if (
    !client ||
    !storeId ||
    !deviceOrderToken ||
    !operator?.operatorToken ||
    !operator.operatorDeviceId
  ) {
    return { orders: [], error: operator ? REFUND_LIST_ERRORS.proofRequired : null };
  }
  const text = search.trim();
  const { data, error } = await client.rpc("kiosk_refund_order_rows", {
    p_store_id: storeId,
    p_device_order_token: deviceOrderToken,
    p_operator_token: operator.operatorToken,
    p_device_id: operator.operatorDeviceId,
    p_staff_id: operator.staffId,
    p_limit: text ? REFUND_SEARCH_LIMIT : REFUND_LIST_LIMIT,
    ...(text ? { p_search: text } : {}),
  });
  if (error) return { orders: [], error: errorText(error) || REFUND_LIST_ERRORS.failed };
  const rows: unknown[] = Array.isArray(data) ? data : [];
  return { orders: rows.filter(isPlainObject).map(toRefundOrderView), error: null };
}
