import { describe, expect, it } from "vitest";
import {
  allocateCouponsPerItem,
  attachCouponAllocationsToItems,
  couponUnitDiscount,
  isCouponApplicableToMenu,
  type AllocatableCoupon,
} from "./couponAllocation";

describe("couponUnitDiscount", () => {
  it.each([
    ["percent", 10, 4550, 455],
    ["percent", 15, 4550, 683],
    ["percent", 10, 4545, 455],
    ["percent", 150, 4000, 4000],
    ["fixed", 5000, 4000, 4000],
    ["fixed", 1000.9, 4000, 1000],
    ["", 700, 4000, 700],
    [null, 700, 4000, 700],
    ["FREE_ITEM", 0, 4500, 4500],
    ["free_item", 0, 4500.9, 4500],
    ["Percent", 50, 4001, 2001],
    ["amount", 300, 4000, 300],
    ["fixed", -300, 4000, 0],
    ["fixed", Number.NaN, 4000, 0],
    ["fixed", 300, -4000, 0],
    ["percent", 10, Number.POSITIVE_INFINITY, 0],
  ])("%s %s on a unit of %s gives %s", (type, value, unit, expected) => {
    expect(couponUnitDiscount(type, value, unit)).toBe(expected);
  });
});

describe("isCouponApplicableToMenu", () => {
  const eligible = new Set(["latte"]);
  it.each([
    ["any menu without a list", {}, "cake", true],
    ["a line without menu without a list", { applicableMenuIds: [] }, null, true],
    ["a listed menu", { applicableMenuIds: ["cake"] }, "cake", true],
    ["an unlisted menu", { applicableMenuIds: ["cake"] }, "latte", false],
    ["no menu against a list", { applicableMenuIds: ["cake"] }, null, false],
    ["a stamp drink for stamp drinks", { applicableScope: "stamp_drinks" }, "latte", true],
    [
      "another drink for stamp drinks, whatever the list",
      { applicableScope: "stamp_drinks", applicableMenuIds: ["cake"] },
      "cake",
      false,
    ],
    ["no menu for stamp drinks", { applicableScope: "stamp_drinks" }, undefined, false],
  ])("%s", (_what, coupon, menuId, expected) => {
    expect(isCouponApplicableToMenu(coupon, menuId, eligible)).toBe(expected);
  });
});

describe("allocateCouponsPerItem", () => {
  const stamp = (id: string): AllocatableCoupon => ({
    id,
    kind: "stamp",
    discountType: "free_item",
    discountValue: 0,
  });
  const general = (id: string, extra: Partial<AllocatableCoupon> = {}): AllocatableCoupon => ({
    id,
    kind: "user_coupon",
    discountType: "fixed",
    discountValue: 1000,
    ...extra,
  });
  const drinks = [
    { menuId: "latte", quantity: 1, unitPrice: 4500 },
    { menuId: "americano", quantity: 1, unitPrice: 3000 },
  ];
  const stampEligibleMenuIds = ["latte", "americano"];

  it("gives stamp coupons the cheapest eligible drink left, one per unit", () => {
    const result = allocateCouponsPerItem({
      lines: drinks,
      coupons: [stamp("s1"), stamp("s2")],
      stampEligibleMenuIds,
    });
    expect(result).toEqual({
      ok: true,
      lineCouponIds: [["s2"], ["s1"]],
      allocations: [
        { couponId: "s1", kind: "stamp", lineIndex: 1, discount: 3000 },
        { couponId: "s2", kind: "stamp", lineIndex: 0, discount: 4500 },
      ],
      stampDiscount: 7500,
      generalDiscount: 0,
      totalDiscount: 7500,
      coveredEligibleUnits: 2,
    });
    expect(
      allocateCouponsPerItem({
        lines: drinks,
        coupons: [stamp("s1"), stamp("s2"), stamp("s3")],
        stampEligibleMenuIds,
      }),
    ).toEqual({ ok: false, error: "NO_ELIGIBLE_UNIT_FOR_STAMP_COUPON", couponId: "s3" });
  });

  it("places stamp coupons before a general one listed first, which takes the dearest unit left", () => {
    const lines = [
      { menuId: "cake", quantity: 1, unitPrice: 6000 },
      { menuId: "latte", quantity: 2, unitPrice: 4500 },
    ];
    const result = allocateCouponsPerItem({
      lines,
      coupons: [general("g1", { discountType: "percent", discountValue: 10 }), stamp("s1")],
      stampEligibleMenuIds,
    });
    expect(result.ok && result.allocations).toEqual([
      { couponId: "s1", kind: "stamp", lineIndex: 1, discount: 4500 },
      { couponId: "g1", kind: "user_coupon", lineIndex: 0, discount: 600 },
    ]);
    expect(
      result.ok && [result.stampDiscount, result.generalDiscount, result.totalDiscount],
    ).toEqual([4500, 600, 5100]);
    expect(result.ok && result.coveredEligibleUnits).toBe(1);
  });

  it("finds a restricted coupon's unit even on the cheapest line, unless a stamp coupon holds it", () => {
    const onAmericano = general("g1", { applicableMenuIds: ["americano"] });
    const found = allocateCouponsPerItem({
      lines: drinks,
      coupons: [onAmericano],
      stampEligibleMenuIds,
    });
    expect(found.ok && found.lineCouponIds).toEqual([[], ["g1"]]);
    expect(
      allocateCouponsPerItem({
        lines: drinks,
        coupons: [stamp("s1"), onAmericano],
        stampEligibleMenuIds,
      }),
    ).toEqual({ ok: false, error: "NO_APPLICABLE_UNIT_FOR_COUPON", couponId: "g1" });
  });

  it("refuses the second occurrence of a coupon id", () => {
    expect(
      allocateCouponsPerItem({
        lines: [{ menuId: "latte", quantity: 3, unitPrice: 4500 }],
        coupons: [stamp("c1"), general("c2"), stamp("c1")],
        stampEligibleMenuIds,
      }),
    ).toEqual({ ok: false, error: "DUPLICATE_COUPON", couponId: "c1" });
  });

  it("counts whole units only, and breaks price ties by line order", () => {
    const lines = [
      { menuId: "latte", quantity: 0.5, unitPrice: 1000 },
      { menuId: "americano", quantity: 2.7, unitPrice: 3000 },
      { menuId: "latte", quantity: 1, unitPrice: 3000 },
    ];
    const result = allocateCouponsPerItem({
      lines,
      coupons: [stamp("s1"), stamp("s2"), stamp("s3")],
      stampEligibleMenuIds,
    });
    expect(result.ok && result.lineCouponIds).toEqual([[], ["s1", "s2"], ["s3"]]);
    expect(
      allocateCouponsPerItem({
        lines,
        coupons: ["s1", "s2", "s3", "s4"].map(stamp),
        stampEligibleMenuIds,
      }),
    ).toMatchObject({ ok: false, couponId: "s4" });
  });

  it("answers an empty allocation without coupons", () => {
    expect(
      allocateCouponsPerItem({ lines: drinks, coupons: [], stampEligibleMenuIds: [] }),
    ).toEqual({
      ok: true,
      lineCouponIds: [[], []],
      allocations: [],
      stampDiscount: 0,
      generalDiscount: 0,
      totalDiscount: 0,
      coveredEligibleUnits: 0,
    });
  });
});

describe("attachCouponAllocationsToItems", () => {
  const lines = [
    { menu_id: "latte", quantity: 1 },
    { menu_id: "cake", quantity: 1 },
  ];

  it("writes each line's coupon ids into copies of the lines", () => {
    const ids = [["s1"], []];
    const out = attachCouponAllocationsToItems(lines, ids);
    expect(out).toEqual([
      { menu_id: "latte", quantity: 1, applied_coupon_ids: ["s1"] },
      { menu_id: "cake", quantity: 1, applied_coupon_ids: [] },
    ]);
    expect(out[0]).not.toBe(lines[0]);
    expect(out[0].applied_coupon_ids).not.toBe(ids[0]);
    expect(lines[0]).not.toHaveProperty("applied_coupon_ids");
  });

  it.each([
    ["no lists", undefined],
    ["empty lists", [[], []]],
    ["empty lists of another count", [[]]],
  ])("copies the lines unchanged with %s", (_what, ids) => {
    const out = attachCouponAllocationsToItems(lines, ids);
    expect(out).toEqual(lines);
    expect(out[0]).not.toBe(lines[0]);
  });

  it("refuses lists that do not match the lines one for one", () => {
    expect(() => attachCouponAllocationsToItems(lines, [["s1"]])).toThrow(
      "COUPON_ALLOCATION_LINE_COUNT_MISMATCH",
    );
  });
});
