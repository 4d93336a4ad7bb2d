// Whether a discount the customer picked in a dialog may join the sale, and
// what it is worth there. The texts say why one may not.

import type { CouponApplyResult } from "../shared/couponAllocation";
import type { DiscountGroupResult } from "../shared/discountGroups";
import type { StampRewardCoupon } from "../shared/stampRules";
import {
  canUseStampCouponWithDiscountGroup,
  getStampCouponDiscountGroupBlockMessage,
} from "../shared/stampRules";
import {
  allocateCheckoutCoupons,
  stampRewardDiscount,
  type AppliedDiscountGroup,
  type AppliedStampCoupon,
  type CheckoutAmounts,
  type DiscountChoices,
} from "./amounts";

export type Verdict<T> = { ok: true; value: T } | { ok: false; text: string };

export interface StampPolicy {
  eligible: ReadonlySet<string> | null;
  loading: boolean;
}

function groupRef(group: AppliedDiscountGroup | null) {
  return group ? { groupId: group.groupId, label: group.label } : null;
}

/** A stamp reward coupon from its dialog, valued against the sale as it stands. */
export function stampCouponVerdict(
  coupon: StampRewardCoupon,
  choices: DiscountChoices,
  amounts: CheckoutAmounts,
  policy: StampPolicy,
): Verdict<AppliedStampCoupon> {
  if (!canUseStampCouponWithDiscountGroup(groupRef(choices.group)))
    return { ok: false, text: getStampCouponDiscountGroupBlockMessage(groupRef(choices.group)) };
  if (policy.loading)
    return { ok: false, text: "최신 스탬프 정책을 확인하고 있습니다. 잠시 후 다시 시도해 주세요." };
  if (!policy.eligible)
    return {
      ok: false,
      text: "스탬프 적립 대상 정책을 확인하지 못했습니다. 네트워크 연결 후 다시 시도해 주세요.",
    };
  const applied = amounts.stampCoupons;
  if (applied.some((c) => c.userCouponId === coupon.userCouponId))
    return { ok: false, text: "이미 이번 주문에 적용된 쿠폰입니다." };
  const units = amounts.stampUnits;
  if (units <= 0 || applied.length >= units)
    return {
      ok: false,
      text:
        units <= 0
          ? "장바구니에 스탬프 적립 대상 메뉴가 없습니다."
          : `적립 대상 메뉴 ${units}개에는 스탬프 쿠폰을 ${units}장까지 적용할 수 있습니다.`,
    };
  const next: AppliedStampCoupon = { ...coupon, discount: 0 };
  const all = [...applied, next];
  if (choices.barcodeCode) {
    const before = stampRewardDiscount(amounts.lines, amounts.subtotal, policy.eligible, applied);
    const after = stampRewardDiscount(amounts.lines, amounts.subtotal, policy.eligible, all);
    return { ok: true, value: { ...next, discount: Math.max(0, after - before) } };
  }
  const allocation = allocateCheckoutCoupons(amounts.lines, policy.eligible, choices, all);
  if (!allocation.ok)
    return {
      ok: false,
      text:
        allocation.error === "NO_ELIGIBLE_UNIT_FOR_STAMP_COUPON"
          ? "음료 1잔당 쿠폰 1장만 사용할 수 있습니다. 쿠폰을 쓸 음료가 남아 있지 않습니다."
          : "이미 적용된 쿠폰입니다.",
    };
  const placed = allocation.allocations.find((a) => a.couponId === coupon.userCouponId);
  return { ok: true, value: { ...next, discount: placed?.discount ?? 0 } };
}

/** The choices after the coupon dialog's result; a member coupon must find its unit. */
export function couponVerdict(
  result: CouponApplyResult,
  choices: DiscountChoices,
  amounts: CheckoutAmounts,
  eligible: ReadonlySet<string> | null,
): Verdict<DiscountChoices> {
  const base = { ...choices, couponDiscount: result.discount, couponLabel: result.label };
  if (result.source !== "user_coupon")
    return {
      ok: true,
      value: { ...base, barcodeCode: result.code, memberCouponCode: null, memberCoupon: null },
    };
  const next: DiscountChoices = {
    ...base,
    barcodeCode: null,
    memberCouponCode: result.code,
    memberCoupon: result.userCoupon ?? null,
  };
  if (eligible && next.memberCoupon) {
    const test = allocateCheckoutCoupons(amounts.lines, eligible, next, amounts.stampCoupons);
    if (!test.ok)
      return {
        ok: false,
        text: "메뉴 1개당 쿠폰 1장만 사용할 수 있습니다. 이 쿠폰을 적용할 메뉴가 남아 있지 않습니다.",
      };
  }
  return { ok: true, value: next };
}

/** A discount group's result: stamp coupons may refuse it, an empty one removes it. */
export function groupVerdict(
  result: DiscountGroupResult,
  group: { id: string; name: string },
  choices: DiscountChoices,
): Verdict<AppliedDiscountGroup | null> {
  if (
    choices.stampCoupons.length > 0 &&
    !canUseStampCouponWithDiscountGroup({ id: group.id, name: group.name })
  )
    return { ok: false, text: getStampCouponDiscountGroupBlockMessage({ name: group.name }) };
  if (result.entries.length === 0) return { ok: true, value: null };
  return {
    ok: true,
    value: {
      groupId: result.groupId,
      entries: result.entries,
      discount: result.discount,
      label: result.label,
    },
  };
}
