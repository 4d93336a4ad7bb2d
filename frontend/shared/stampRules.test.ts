import { describe, expect, it } from "vitest";
import {
  calculateStampRewardDiscount,
  canUseStampCouponWithDiscountGroup,
  countStampEligibleUnits,
  getStampCouponDiscountGroupBlockMessage,
  type StampCombinationSettings,
  type StampRewardInput,
} from "./stampRules";

const ELIGIBLE = ["latte", "americano"];

describe("countStampEligibleUnits", () => {
  it("adds the whole units of eligible lines across the cart", () => {
    const lines = [
      { menuId: "latte", quantity: 2 },
      { menuId: "cake", quantity: 5 },
      { menuId: "americano", quantity: 1.9 },
      { menuId: "latte", quantity: 3 },
      { menuId: "latte", quantity: -1 },
      { menuId: "latte", quantity: Number.NaN },
      { menuId: null, quantity: 4 },
    ];
    expect(countStampEligibleUnits(lines, ELIGIBLE)).toBe(6);
    expect(countStampEligibleUnits(lines, new Set<string>())).toBe(0);
    expect(countStampEligibleUnits([], ELIGIBLE)).toBe(0);
  });
});

describe("calculateStampRewardDiscount", () => {
  const line = (menuId: string, quantity: number, totalPrice: number) => ({
    menuId,
    quantity,
    totalPrice,
  });
  const percent = (v: number) => ({ discountType: "percent", discountValue: v });
  const fixed = (v: number) => ({ discountType: "fixed", discountValue: v });
  const free = { discountType: "free_item", discountValue: 0 };

  it.each<[string, Partial<StampRewardInput>, number]>([
    [
      "a 10 % coupon and a free item on drinks of 4,500 and 3,000",
      {
        subtotal: 12000,
        coupons: [percent(10), free],
        lines: [line("latte", 1, 4500), line("americano", 1, 3000)],
      },
      4200,
    ],
    [
      "a free item on a line of two drinks at 9,000",
      { subtotal: 9000, coupons: [free], lines: [line("latte", 2, 9000)] },
      4500,
    ],
    [
      "free items taking the cheapest units across lines",
      {
        subtotal: 20000,
        coupons: [free, free, free],
        lines: [line("latte", 2, 9000), line("americano", 2, 6000), line("cake", 1, 500)],
      },
      3000 + 3000 + 4500,
    ],
    [
      "more free items than eligible units",
      { subtotal: 20000, coupons: [free, free], lines: [line("latte", 1, 4500)] },
      4500,
    ],
    [
      "a free item without eligible lines, and a fixed coupon in full",
      { subtotal: 5000, coupons: [free, fixed(2000)], lines: [line("cake", 1, 5000)] },
      2000,
    ],
    [
      "a fixed coupon above the subtotal, capped to exactly the subtotal",
      { subtotal: 3000, coupons: [fixed(5000)], lines: [] },
      3000,
    ],
    [
      "a percent coupon of the whole subtotal, rounding a half up",
      { subtotal: 4505, coupons: [percent(10)], lines: [line("cake", 1, 4505)] },
      451,
    ],
    [
      "a fractional subtotal floored first",
      { subtotal: 4509.9, coupons: [percent(10)], lines: [] },
      451,
    ],
    [
      "a free unit whose price splits into a half, rounded up at the end",
      { subtotal: 10000, coupons: [free], lines: [line("latte", 2, 9001)] },
      4501,
    ],
    [
      "negative and non-finite values as nothing",
      {
        subtotal: 10000,
        coupons: [fixed(-500), fixed(Number.NaN), percent(Number.POSITIVE_INFINITY), free],
        lines: [line("latte", 1, -4500)],
      },
      0,
    ],
    [
      "an unreadable subtotal as zero",
      { subtotal: Number.NaN, coupons: [fixed(1000)], lines: [] },
      0,
    ],
    [
      "the type written in capitals",
      {
        subtotal: 10000,
        coupons: [{ discountType: "FREE_ITEM", discountValue: 0 }],
        lines: [line("latte", 1, 4500)],
      },
      4500,
    ],
  ])("%s", (_what, input, expected) => {
    const full: StampRewardInput = {
      subtotal: 0,
      eligibleMenuIds: ELIGIBLE,
      coupons: [],
      lines: [],
      ...input,
    };
    expect(calculateStampRewardDiscount(full)).toBe(expected);
  });
});

describe("stamp coupons with a discount group", () => {
  const settings: StampCombinationSettings = {
    allowedGroupIds: new Set(["group-ok"]),
    partnerNamePrefix: "pernavik",
  };

  it.each([
    ["no group", null, true],
    ["an allowed id", { id: "group-ok", name: "Other" }, true],
    ["an allowed id under groupId", { groupId: "group-ok" }, true],
    ["the partner's name with blanks and capitals", { name: " Pernavik  Partners 임직원" }, true],
    ["the partner's name as label", { id: "g2", label: "PERNAVIK-HQ" }, true],
    ["another partner", { id: "g3", name: "Other Pernavik" }, false],
    ["a group without id and name", {}, false],
  ])("%s: %s", (_what, group, allowed) => {
    expect(canUseStampCouponWithDiscountGroup(group, settings)).toBe(allowed);
  });

  it("allows no partner by name when the chain set no prefix", () => {
    const none = { allowedGroupIds: new Set<string>(), partnerNamePrefix: "" };
    expect(canUseStampCouponWithDiscountGroup({ id: "g", name: "Any" }, none)).toBe(false);
  });

  it.each([
    [{ name: " 한빛전자 ", label: "HB" }, "한빛전자은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다."],
    [{ name: " ", label: " HB " }, "HB은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다."],
    [{}, "해당 B2B 거래처은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다."],
    [null, "해당 B2B 거래처은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다."],
  ])("names %j in the block message", (group, message) => {
    expect(getStampCouponDiscountGroupBlockMessage(group)).toBe(message);
  });
});
