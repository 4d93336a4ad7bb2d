import { describe, expect, it } from "vitest";
import {
  computeCheckoutAmounts,
  NO_DISCOUNTS,
  type AmountInput,
  type AppliedStampCoupon,
  type DiscountChoices,
} from "./amounts";
import type { CheckoutCartItem, GiftVoucher } from "./checkoutTypes";

function line(menuId: string, basePrice: number, qty = 1, optionPrice = 0): CheckoutCartItem {
  return {
    cartId: `c-${menuId}-${basePrice}`,
    menuId,
    name: menuId,
    nameKo: `${menuId}(ko)`,
    image: "",
    basePrice,
    optionPrice,
    qty,
    options: optionPrice
      ? [
          {
            groupId: "g",
            groupName: "Shot",
            choiceId: "x",
            choiceName: "Extra",
            choiceNameKo: "샷 추가",
            price: optionPrice,
          },
        ]
      : [],
  };
}

const stamp = (id: string, discountType = "free_item", discountValue = 0): AppliedStampCoupon => ({
  userCouponId: id,
  couponName: "스탬프 보상 쿠폰",
  discountType,
  discountValue,
  discount: 0,
});

const exchangeVoucher = (value: number): GiftVoucher => ({
  couponNum: "123456789012",
  compCode: "C01",
  couponType: "00",
  couponName: "아메리카노 교환권",
  sellPrice: value,
  balPrice: value,
});

function amounts(
  items: CheckoutCartItem[],
  choices: Partial<DiscountChoices> = {},
  more: Partial<AmountInput> = {},
) {
  return computeCheckoutAmounts({
    items,
    dining: "dine-in",
    takeoutPrices: new Map(),
    stampEligibleIds: new Set(["latte", "americano"]),
    choices: { ...NO_DISCOUNTS, ...choices },
    ...more,
  });
}

describe("the amount to pay", () => {
  it.each([
    // An exchange voucher of 10,000 on 10,080: the 80 won left is waived.
    ["voucher waives a remainder of 80", 10_080, 0, 80, 10_080],
    // ...on 10,200 the remainder is above the waiver limit: 200 to pay.
    ["voucher leaves 200 to pay", 10_200, 200, 0, 10_000],
    // A voucher worth more than the order pays the order only.
    ["voucher above the order", 8_000, 0, 0, 8_000],
  ])("%s", (_name, price, toPay, waiver, voucherLine) => {
    const a = amounts([line("cake", price)], { voucher: exchangeVoucher(10_000) });
    expect(a.amountToPay).toBe(toPay);
    expect(a.voucherWaiver).toBe(waiver);
    expect(a.discountLines).toEqual([{ label: "기프티콘", amount: voucherLine }]);
    expect(a.receiptSnapshot.gifticon).toMatchObject({
      label: "아메리카노 교환권",
      usedAmount: Math.min(10_000, price),
      balanceBefore: 10_000,
      additionalPaymentAmount: toPay,
    });
    expect(a.voucherRedemption?.amount).toBe(Math.min(10_000, price));
    expect(a.voucherCashReceiptEligible).toBe(true);
  });

  it("an amount voucher is worth its requested amount and never waives", () => {
    const voucher: GiftVoucher = {
      ...exchangeVoucher(0),
      couponType: "02",
      sellPrice: null,
      requestedAmount: 5_000,
    };
    const a = amounts([line("cake", 5_050)], { voucher });
    expect([a.voucherUsed, a.voucherWaiver, a.amountToPay]).toEqual([5_000, 0, 50]);
  });

  it("takeout uses the store's takeout price where it has one", () => {
    const items = [line("americano", 4_500), line("latte", 5_000, 2, 500)];
    const prices = new Map([["americano", 4_000]]);
    const takeout = amounts(items, {}, { dining: "takeout", takeoutPrices: prices });
    expect(takeout.subtotal).toBe(4_000 + 2 * 5_500);
    expect(takeout.lines[0].basePrice).toBe(4_000);
    expect(amounts(items, {}, { takeoutPrices: prices }).subtotal).toBe(4_500 + 2 * 5_500);
    expect(takeout.receiptSnapshot.items).toEqual([
      { name: "americano(ko)", qty: 1, unitPrice: 4_000 },
      { name: "latte(ko)", qty: 2, unitPrice: 5_500, options: "샷 추가" },
    ]);
  });

  it("stamp coupons take the cheapest stamp drinks, one each", () => {
    const a = amounts([line("latte", 4_500), line("americano", 3_000), line("cake", 6_000)], {
      stampCoupons: [stamp("s1"), stamp("s2", "percent", 10)],
    });
    // s1 (free) takes the 3,000 drink, s2 (10 %) the 4,500 one.
    expect(a.stampDiscount).toBe(3_000 + 450);
    expect(a.couponLineIds).toEqual([["s2"], ["s1"], []]);
    expect(a.amountToPay).toBe(13_500 - 3_450);
    expect(a.discountLines).toEqual([{ label: "스탬프 쿠폰", amount: 3_450 }]);
  });

  it("with a barcode coupon the stamp coupons are valued by the reward rule over the subtotal", () => {
    // 12,000 with eligible drinks of 4,500 and 3,000: 10 % of the subtotal plus the cheaper drink.
    const a = amounts([line("latte", 4_500), line("americano", 3_000), line("cake", 4_500)], {
      stampCoupons: [stamp("s1", "percent", 10), stamp("s2")],
      barcodeCode: "CAMPAIGN1",
      couponDiscount: 1_000,
      couponLabel: "봄 캠페인",
    });
    expect(a.allocation).toBeNull();
    expect(a.couponLineIds).toBeNull();
    expect([a.stampDiscount, a.couponDiscount, a.amountToPay]).toEqual([4_200, 1_000, 6_800]);
    expect(a.discountLines.map((l) => l.label)).toEqual(["봄 캠페인", "스탬프 쿠폰"]);
  });

  it("applied stamp coupons beyond the stamp drinks in the cart do not count", () => {
    const a = amounts([line("latte", 4_500, 2)], {
      stampCoupons: [stamp("s1"), stamp("s2"), stamp("s3")],
    });
    expect(a.stampUnits).toBe(2);
    expect(a.stampCoupons.map((c) => c.userCouponId)).toEqual(["s1", "s2"]);
    expect(a.amountToPay).toBe(0);
  });

  it("a member coupon is placed on the dearest unit it applies to", () => {
    const a = amounts([line("latte", 4_500), line("cake", 6_000)], {
      memberCoupon: {
        id: "m1",
        discountType: "fixed",
        discountValue: 2_000,
        isStampReward: false,
        applicableMenuIds: [],
        applicableScope: null,
      },
      memberCouponCode: "USER-1",
      couponDiscount: 9_999,
      couponLabel: "생일 쿠폰",
    });
    // The allocation's value wins over the dialog's quote.
    expect(a.couponDiscount).toBe(2_000);
    expect(a.couponLineIds).toEqual([[], ["m1"]]);
  });

  it("discount groups take only what the coupons and stamps leave", () => {
    const entry = (code: string, quoted: number) => ({
      code,
      discount: quoted,
      quotedDiscount: quoted,
      label: "협력사",
      dailyLimit: null,
      usedToday: 0,
      authorizationToken: `tok-${code}`,
      authorizationExpiresAt: null,
    });
    const a = amounts([line("latte", 4_500), line("cake", 5_500)], {
      stampCoupons: [stamp("s1", "fixed", 3_000)],
      group: {
        groupId: "g1",
        entries: [entry("1", 4_000), entry("2", 4_000), entry("3", 4_000)],
        discount: 12_000,
        label: "협력사",
      },
    });
    expect(a.groupEntries.map((e) => e.discount)).toEqual([4_000, 3_000]);
    expect([a.groupDiscount, a.totalDiscount, a.amountToPay]).toEqual([7_000, 10_000, 0]);
    expect(a.discountLines).toEqual([
      { label: "협력사", amount: 7_000 },
      { label: "스탬프 쿠폰", amount: 3_000 },
    ]);
  });

  it("receipt discount lines never add up to more than the discount charged", () => {
    // A coupon quoted above the order and a stamp coupon on top of it.
    const a = amounts([line("latte", 5_000)], {
      barcodeCode: "BIG",
      couponDiscount: 4_000,
      couponLabel: "쿠폰",
      stampCoupons: [stamp("s1", "fixed", 2_000)],
    });
    expect(a.totalDiscount).toBe(5_000);
    expect(a.discountLines).toEqual([
      { label: "쿠폰", amount: 4_000 },
      { label: "스탬프 쿠폰", amount: 1_000 },
    ]);
    expect(a.receiptSnapshot.discountLines.reduce((s, l) => s + l.amount, 0)).toBe(
      a.receiptSnapshot.discount,
    );
  });

  it("without a stamp policy the coupons stay as applied and are valued by the reward rule", () => {
    const a = amounts(
      [line("latte", 4_500)],
      { stampCoupons: [stamp("s1", "fixed", 1_000)] },
      {
        stampEligibleIds: null,
      },
    );
    expect(a.stampCoupons).toHaveLength(1);
    expect(a.allocation).toBeNull();
    expect(a.stampDiscount).toBe(1_000);
  });
});
