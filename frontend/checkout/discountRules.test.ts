import { describe, expect, it } from "vitest";
import { computeCheckoutAmounts, NO_DISCOUNTS, type DiscountChoices } from "./amounts";
import type { CheckoutCartItem } from "./checkoutTypes";
import { couponVerdict, groupVerdict, stampCouponVerdict } from "./discountRules";

const drink = (menuId: string, price: number, qty = 1): CheckoutCartItem => ({
  cartId: `c-${menuId}`,
  menuId,
  name: menuId,
  image: "",
  basePrice: price,
  optionPrice: 0,
  qty,
  options: [],
});
const eligible = new Set(["latte", "americano"]);
const reward = (id: string) => ({
  userCouponId: id,
  couponName: "스탬프 보상 쿠폰",
  discountType: "free_item",
  discountValue: 0,
});

function sale(items: CheckoutCartItem[], choices: Partial<DiscountChoices> = {}) {
  const c = { ...NO_DISCOUNTS, ...choices };
  return {
    choices: c,
    amounts: computeCheckoutAmounts({
      items,
      dining: "dine-in",
      takeoutPrices: new Map(),
      stampEligibleIds: eligible,
      choices: c,
    }),
  };
}

describe("applying a stamp reward coupon", () => {
  const twoDrinks = [drink("latte", 4_500), drink("americano", 3_000), drink("cake", 6_000)];

  it("values it at the drink it takes", () => {
    const { choices, amounts } = sale(twoDrinks, {
      stampCoupons: [{ ...reward("s1"), discount: 3_000 }],
    });
    const v = stampCouponVerdict(reward("s2"), choices, amounts, { eligible, loading: false });
    expect(v).toEqual({ ok: true, value: { ...reward("s2"), discount: 4_500 } });
  });

  it.each([
    [
      "a third coupon on two stamp drinks",
      twoDrinks,
      ["s1", "s2"],
      "s3",
      "적립 대상 메뉴 2개에는 스탬프 쿠폰을 2장까지 적용할 수 있습니다.",
    ],
    [
      "a cart without stamp drinks",
      [drink("cake", 6_000)],
      [],
      "s1",
      "장바구니에 스탬프 적립 대상 메뉴가 없습니다.",
    ],
    ["the same coupon twice", twoDrinks, ["s1"], "s1", "이미 이번 주문에 적용된 쿠폰입니다."],
  ])("refuses %s", (_n, items, applied, next, text) => {
    const { choices, amounts } = sale(items, {
      stampCoupons: applied.map((id) => ({ ...reward(id), discount: 0 })),
    });
    expect(
      stampCouponVerdict(reward(next), choices, amounts, { eligible, loading: false }),
    ).toEqual({
      ok: false,
      text,
    });
  });

  it("waits for the stamp policy and says so when it is missing", () => {
    const { choices, amounts } = sale(twoDrinks);
    expect(
      stampCouponVerdict(reward("s1"), choices, amounts, { eligible, loading: true }),
    ).toMatchObject({
      text: "최신 스탬프 정책을 확인하고 있습니다. 잠시 후 다시 시도해 주세요.",
    });
    expect(
      stampCouponVerdict(reward("s1"), choices, amounts, { eligible: null, loading: false }),
    ).toMatchObject({
      text: "스탬프 적립 대상 정책을 확인하지 못했습니다. 네트워크 연결 후 다시 시도해 주세요.",
    });
  });

  it("is refused while a discount group that excludes stamp coupons is applied", () => {
    const group = { groupId: "g1", entries: [], discount: 0, label: "한빛전자 임직원" };
    const { choices, amounts } = sale(twoDrinks, { group });
    expect(
      stampCouponVerdict(reward("s1"), choices, amounts, { eligible, loading: false }),
    ).toEqual({
      ok: false,
      text: "한빛전자 임직원은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다.",
    });
  });
});

describe("the coupon dialog's result", () => {
  const rule = (applicableMenuIds: string[]) => ({
    id: "m1",
    discountType: "fixed",
    discountValue: 1_000,
    isStampReward: false,
    applicableMenuIds,
    applicableScope: null,
  });
  const member = (menus: string[]) => ({
    code: "WELCOME1000",
    discount: 1_000,
    label: "앱 가입 축하",
    eligibleIndices: [0],
    source: "user_coupon" as const,
    userCoupon: rule(menus),
  });

  it("a member coupon replaces a barcode coupon", () => {
    const { choices, amounts } = sale([drink("latte", 4_500)], {
      barcodeCode: "SPRING",
      couponDiscount: 450,
    });
    expect(couponVerdict(member([]), choices, amounts, eligible)).toMatchObject({
      ok: true,
      value: { barcodeCode: null, memberCouponCode: "WELCOME1000", couponDiscount: 1_000 },
    });
  });

  it("a member coupon needs a unit no stamp coupon took", () => {
    const { choices, amounts } = sale([drink("latte", 4_500)], {
      stampCoupons: [{ ...reward("s1"), discount: 4_500 }],
    });
    expect(couponVerdict(member(["latte"]), choices, amounts, eligible)).toEqual({
      ok: false,
      text: "메뉴 1개당 쿠폰 1장만 사용할 수 있습니다. 이 쿠폰을 적용할 메뉴가 남아 있지 않습니다.",
    });
  });
});

describe("a discount group's result", () => {
  it("an empty result removes the group; stamp coupons refuse a group that excludes them", () => {
    const group = { id: "g1", name: "협력사" };
    const empty = { groupId: "g1", entries: [], discount: 0, label: "협력사", eligibleIndices: [] };
    expect(groupVerdict(empty, group, { ...NO_DISCOUNTS })).toEqual({ ok: true, value: null });
    const stamped = { ...NO_DISCOUNTS, stampCoupons: [{ ...reward("s1"), discount: 0 }] };
    expect(groupVerdict(empty, group, stamped)).toEqual({
      ok: false,
      text: "협력사은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다.",
    });
  });
});
