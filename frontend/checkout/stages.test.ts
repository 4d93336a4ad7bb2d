import { describe, expect, it } from "vitest";
import { computeCheckoutAmounts, NO_DISCOUNTS, type DiscountChoices } from "./amounts";
import type { CheckoutCartItem } from "./checkoutTypes";
import {
  approvalKey,
  DispatchTracker,
  paymentSnapshotKey,
  StageTracker,
  withCustomerPhone,
  type SnapshotInput,
} from "./stages";

const latte: CheckoutCartItem = {
  cartId: "c1",
  menuId: "latte",
  name: "Latte",
  image: "",
  basePrice: 5_000,
  optionPrice: 500,
  qty: 1,
  options: [{ groupId: "g", groupName: "Shot", choiceId: "x", choiceName: "Extra", price: 500 }],
};

function key(
  over: { items?: CheckoutCartItem[]; choices?: Partial<DiscountChoices> } & Partial<
    Omit<SnapshotInput, "amounts" | "choices">
  > = {},
) {
  const choices = { ...NO_DISCOUNTS, ...over.choices };
  const amounts = computeCheckoutAmounts({
    items: over.items ?? [latte],
    dining: "dine-in",
    takeoutPrices: new Map(),
    stampEligibleIds: new Set(["latte"]),
    choices,
  });
  return paymentSnapshotKey({
    amounts,
    choices,
    paymentMethod: over.paymentMethod ?? "card",
    simplePayBrand: over.simplePayBrand ?? null,
    diningOption: over.diningOption ?? "dine-in",
    customerPhone: over.customerPhone ?? null,
  });
}

describe("the payment snapshot key", () => {
  const base = key();

  it("reads as the chosen sale", () => {
    expect(JSON.parse(base)).toEqual({
      items: [
        {
          cartId: "c1",
          menuId: "latte",
          qty: 1,
          basePrice: 5_000,
          optionPrice: 500,
          options: [["g", "x", 500]],
        },
      ],
      paymentMethod: "card",
      simplePayBrand: null,
      diningOption: "dine-in",
      customerPhone: null,
      barcodeCode: null,
      userCouponCode: null,
      barcodeDiscount: 0,
      couponLineIds: null,
      discountGroupId: null,
      discountGroupEntries: [],
      stampCouponIds: [],
      inumber: null,
      finalAmount: 5_500,
    });
  });

  it.each([
    ["a quantity", { items: [{ ...latte, qty: 2 }] }],
    ["the method", { paymentMethod: "easy" }],
    ["the brand", { simplePayBrand: "kakaopay" }],
    ["the dining choice", { diningOption: "takeout" }],
    ["the phone", { customerPhone: "01012345678" }],
    ["a coupon code", { choices: { barcodeCode: "B1", couponDiscount: 1_000 } }],
    [
      "a stamp coupon",
      {
        choices: {
          stampCoupons: [
            {
              userCouponId: "s1",
              couponName: "s",
              discountType: "free_item",
              discountValue: 0,
              discount: 0,
            },
          ],
        },
      },
    ],
  ])("changes with %s", (_what, over) => {
    expect(key(over as Parameters<typeof key>[0])).not.toBe(base);
  });

  it("with a phone given to one pre-flight equals the key of that phone", () => {
    expect(withCustomerPhone(base, "01012345678")).toBe(key({ customerPhone: "01012345678" }));
  });
});

describe("stage currency", () => {
  it("a stage goes stale when a later one begins or the choices change", () => {
    const stages = new StageTracker();
    stages.currentKey = "A";
    const first = stages.begin("A");
    expect(stages.isCurrent(first)).toBe(true);

    stages.currentKey = "B";
    expect(stages.isCurrent(first)).toBe(false);
    stages.currentKey = "A";
    expect(stages.isCurrent(first)).toBe(true);

    const second = stages.begin("A");
    expect([stages.isCurrent(first), stages.isCurrent(second)]).toEqual([false, true]);
    expect(stages.isLatest(second)).toBe(true);

    stages.invalidate();
    expect([stages.isCurrent(second), stages.isLatest(second)]).toEqual([false, false]);
  });

  it("a dispatch is current only while it is the active one", () => {
    const d = new DispatchTracker();
    expect(d.isCurrent(null)).toBe(false);
    const n = d.begin();
    expect(d.isCurrent(n)).toBe(true);
    const m = d.begin();
    expect([d.isCurrent(n), d.isCurrent(m)]).toEqual([false, true]);
    d.end();
    expect([d.isCurrent(m), d.active]).toEqual([false, null]);
    // A new dispatch never reuses an ended number.
    expect(d.begin()).toBeGreaterThan(m + 1);
  });

  it("approval keys join the approval's identity and amount", () => {
    expect(
      approvalKey(
        { approval_no: "12345678", transaction_id: "T1", transaction_date: "250101" },
        4_500,
      ),
    ).toBe("12345678:T1:250101:4500");
    expect(approvalKey({ approval_no: "1" }, 10)).toBe("1:::10");
  });
});
