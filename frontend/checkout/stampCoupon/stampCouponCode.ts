// A stamp reward coupon as the member shows it (the barcode of the app's
// stamp card, or its number typed), and its check at the back end.

import type { StampRewardCoupon } from "../../shared/stampRules";
import { errorText } from "../../shell/errorText";
import {
  field,
  numberField,
  rpcWithDeviceCredential,
  textField,
  type Rpc,
} from "../dialog/backend";

export const STAMP_COUPON_CODE_LENGTHS: readonly number[] = [8, 12, 32];

export const STAMP_COUPON_TEXTS = {
  badCode: "쿠폰 번호를 정확히 입력해 주세요.",
  noStore: "매장 정보가 없습니다. 직원에게 문의해 주세요.",
  failed: "쿠폰 처리에 실패했습니다.",
  notReward: "스탬프 보상 쿠폰만 키오스크에서 사용 가능합니다.",
  alreadyApplied: "이미 이번 주문에 적용된 쿠폰입니다.",
  unexpected: "쿠폰 처리 중 오류가 발생했습니다.",
} as const;

/** The code as sent: trimmed, without the dashes that group its digits. */
export const normalizeStampCouponCode = (text: string): string => text.trim().replace(/-/g, "");

export interface StampCouponCheck {
  code: string;
  storeId: string | null;
  deviceOrderToken: string | null;
  appliedCouponIds: readonly string[];
}

export type StampCouponOutcome = { coupon: StampRewardCoupon } | { error: string };

export function toStampRewardCoupon(data: unknown): StampRewardCoupon {
  return {
    userCouponId: textField(data, "user_coupon_id") ?? "",
    couponName: textField(data, "coupon_name") ?? "스탬프 보상 쿠폰",
    discountType: textField(data, "discount_type") ?? "fixed",
    discountValue: numberField(data, "discount_value") ?? 0,
  };
}

/** Checks a code before anything is asked, then at the back end. */
export async function validateStampCoupon(
  rpc: Rpc,
  check: StampCouponCheck,
): Promise<StampCouponOutcome> {
  const code = normalizeStampCouponCode(check.code);
  if (!STAMP_COUPON_CODE_LENGTHS.includes(code.length))
    return { error: STAMP_COUPON_TEXTS.badCode };
  if (!check.storeId) return { error: STAMP_COUPON_TEXTS.noStore };
  try {
    const contract = { p_code: code, p_store_id: check.storeId };
    const { data, error } = await rpcWithDeviceCredential(
      rpc,
      "validate_stamp_reward_coupon",
      { ...contract, p_device_order_token: check.deviceOrderToken },
      contract,
    );
    if (error) return { error: errorText(error, { fallback: STAMP_COUPON_TEXTS.failed }) };
    if (!field(data, "success"))
      return { error: textField(data, "message") ?? STAMP_COUPON_TEXTS.failed };
    if (field(data, "is_stamp_reward") === false) return { error: STAMP_COUPON_TEXTS.notReward };
    const coupon = toStampRewardCoupon(data);
    if (check.appliedCouponIds.includes(coupon.userCouponId))
      return { error: STAMP_COUPON_TEXTS.alreadyApplied };
    return { coupon };
  } catch (e) {
    return { error: errorText(e, { fallback: STAMP_COUPON_TEXTS.unexpected }) };
  }
}
