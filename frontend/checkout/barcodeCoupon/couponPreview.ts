// The preview of a barcode or member coupon: the back end says what the code
// takes off the cart; the dialog shows it and hands it to the checkout.

import type { CouponApplyResult } from "../../shared/couponAllocation";
import { errorText } from "../../shell/errorText";
import {
  field,
  numberField,
  rpcWithDeviceCredential,
  textField,
  type Rpc,
} from "../dialog/backend";

export const COUPON_ERROR_MESSAGES: Readonly<Record<string, string>> = {
  BARCODE_NOT_FOUND: "존재하지 않는 바코드입니다.",
  BARCODE_REDEEMED: "이미 사용된 바코드입니다.",
  BARCODE_REVOKED: "폐기된 바코드입니다.",
  BARCODE_EXPIRED: "만료된 바코드입니다.",
  BATCH_INACTIVE: "비활성화된 캠페인의 바코드입니다.",
  BATCH_NOT_STARTED: "아직 시작 전인 캠페인입니다.",
  BATCH_EXPIRED: "만료된 캠페인입니다.",
  STORE_NOT_ELIGIBLE: "이 매장에서 사용할 수 없는 쿠폰입니다.",
  NO_ELIGIBLE_ITEMS: "현재 주문에 적용 가능한 메뉴가 없습니다.",
  MIN_ORDER_AMOUNT_NOT_MET: "최소 주문금액에 미달합니다.",
  USER_COUPON_NOT_FOUND: "사용 가능한 쿠폰을 찾을 수 없습니다.",
  USER_COUPON_REDEEMED: "이미 사용된 쿠폰입니다.",
  USER_COUPON_REVOKED: "사용할 수 없는(회수된) 쿠폰입니다.",
  USER_COUPON_EXPIRED: "만료된 쿠폰입니다.",
  USER_COUPON_AMBIGUOUS: "일치하는 쿠폰이 여러 개입니다. 직원에게 문의해 주세요.",
};

/** The text of a reply's error code: the table's, the code itself when unknown. */
export function couponErrorText(code: unknown): string {
  if (typeof code !== "string" || code === "") return "쿠폰 검증에 실패했습니다.";
  return Object.prototype.hasOwnProperty.call(COUPON_ERROR_MESSAGES, code)
    ? COUPON_ERROR_MESSAGES[code]
    : code;
}

export const COUPON_TEXTS = {
  noStore: "매장 연결 상태를 확인해 주세요.",
  unexpected: "검증 중 오류가 발생했습니다.",
} as const;

/** A cart line as the previews take it. */
export interface CouponPreviewLine {
  menu_id: string;
  menu_name: string;
  quantity: number;
  total_price: number;
}

export type CouponSource = "barcode" | "user_coupon";

export interface CouponPreview {
  /** The reply as the back end gave it, or null when there is none to show. */
  reply: Record<string, unknown> | null;
  source: CouponSource | null;
  error: string | null;
}

export interface CouponPreviewRequest {
  code: string;
  storeId: string | null;
  deviceOrderToken: string | null;
  items: readonly CouponPreviewLine[];
  subtotal: number;
}

const asReply = (data: unknown): Record<string, unknown> =>
  typeof data === "object" && data !== null ? (data as Record<string, unknown>) : {};

/**
 * A campaign barcode first; a code that is no campaign's is tried as a member
 * coupon. Any other refusal of the campaign is final for the code.
 */
export async function previewCoupon(rpc: Rpc, req: CouponPreviewRequest): Promise<CouponPreview> {
  if (!req.storeId) return { reply: null, source: null, error: COUPON_TEXTS.noStore };
  const contract = {
    p_code: req.code,
    p_store_id: req.storeId,
    p_items: req.items,
    p_subtotal: req.subtotal,
  };
  const credentialed = { ...contract, p_device_order_token: req.deviceOrderToken };
  const preview = (name: string) => rpcWithDeviceCredential(rpc, name, credentialed, contract);
  try {
    const barcode = await preview("preview_barcode_coupon");
    if (barcode.error)
      return {
        reply: null,
        source: null,
        error: errorText(barcode.error, { fallback: COUPON_TEXTS.unexpected }),
      };
    if (field(barcode.data, "ok"))
      return { reply: asReply(barcode.data), source: "barcode", error: null };
    const refusal = field(barcode.data, "error");
    if (refusal !== "BARCODE_NOT_FOUND") {
      return { reply: asReply(barcode.data), source: "barcode", error: couponErrorText(refusal) };
    }
    const member = await preview("preview_user_coupon");
    if (member.error)
      return {
        reply: null,
        source: null,
        error: errorText(member.error, { fallback: COUPON_TEXTS.unexpected }),
      };
    const ok = Boolean(field(member.data, "ok"));
    return {
      reply: asReply(member.data),
      source: "user_coupon",
      error: ok ? null : couponErrorText(field(member.data, "error")),
    };
  } catch (e) {
    return {
      reply: null,
      source: null,
      error: errorText(e, { fallback: COUPON_TEXTS.unexpected }),
    };
  }
}

export const isAppliedPreview = (p: CouponPreview): boolean =>
  p.reply !== null && Boolean(p.reply.ok) && (numberField(p.reply, "discount_amount") ?? 0) > 0;

function indices(reply: Record<string, unknown>): number[] {
  const v = reply.eligible_line_indices;
  return Array.isArray(v) ? v.filter((n): n is number => typeof n === "number") : [];
}

/** What the checkout gets for an applicable preview; null for any other. */
export function couponApplyResult(code: string, p: CouponPreview): CouponApplyResult | null {
  if (!isAppliedPreview(p) || !p.reply || !p.source) return null;
  const r = p.reply;
  const discount = numberField(r, "discount_amount") ?? 0;
  const base = { code: code.trim(), discount, eligibleIndices: indices(r), source: p.source };
  if (p.source === "barcode")
    return { ...base, label: textField(r, "batch_name") ?? "바코드 할인" };
  const result: CouponApplyResult = {
    ...base,
    label: textField(r, "coupon_name") ?? textField(r, "batch_name") ?? "쿠폰 할인",
  };
  const id = textField(r, "user_coupon_id");
  if (id && typeof r.is_stamp_reward === "boolean") {
    const menus = r.applicable_menu_ids;
    result.userCoupon = {
      id,
      discountType: textField(r, "discount_type") ?? "fixed",
      discountValue: numberField(r, "discount_value") ?? 0,
      isStampReward: r.is_stamp_reward,
      applicableMenuIds: Array.isArray(menus)
        ? menus.filter((m): m is string => typeof m === "string")
        : [],
      applicableScope: textField(r, "applicable_scope"),
    };
  }
  return result;
}
