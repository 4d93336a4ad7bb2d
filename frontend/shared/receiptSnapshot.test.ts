import { describe, expect, it } from "vitest";
import {
  buildGifticonPaymentLine,
  createReceiptSnapshot,
  projectCanonicalReceipt,
  readReceiptSnapshot,
  stripGifticonDiscountLine,
} from "./receiptSnapshot";

const latte = { name: "Latte", qty: 1, unitPrice: 4500 };

describe("createReceiptSnapshot", () => {
  it("caps the discount at the subtotal and keeps the given total", () => {
    expect(createReceiptSnapshot([latte], 5000, 7000, [], 0)).toEqual({
      version: 1,
      items: [latte],
      subtotal: 5000,
      discount: 5000,
      discountLines: [],
      total: 0,
    });
  });

  it.each([
    ["a whole number", 4500, 4500],
    ["a half, rounded up", 4500.5, 4501],
    ["just under a half", 4500.49, 4500],
    ["a numeric text", " 4500 ", 4500],
    ["a negative amount", -300, 0],
    ["minus a half", -0.5, 0],
    ["a text that is no number", "4,500", 0],
    ["infinity", Number.POSITIVE_INFINITY, 0],
    ["a boolean", true, 0],
    ["null", null, 0],
  ])("reads %s as whole won", (_what, value, won) => {
    const s = createReceiptSnapshot([], value, 0, [], value);
    expect([s.subtotal, s.total]).toEqual([won, won]);
  });

  it.each([
    ["the text 0", "0", 1],
    ["the text abc", "abc", 1],
    ["no quantity", undefined, 1],
    ["zero", 0, 1],
    ["a negative quantity", -2, 1],
    ["2.7", 2.7, 2],
    ["the text 3", "3", 3],
  ])("reads %s as the quantity %d", (_what, qty, expected) => {
    const [line] = createReceiptSnapshot(
      [{ name: "Tea", qty, unitPrice: 3000 }],
      0,
      0,
      [],
      0,
    ).items;
    expect(line.qty).toBe(expected);
  });

  it("keeps named lines only, trims texts and drops empty options", () => {
    const items = [
      { name: "  Latte ", qty: 1, unitPrice: "4500", options: " ICE, 샷 추가 " },
      { name: "Tea", qty: 1, unitPrice: 3000, options: "  " },
      { name: "   ", qty: 1, unitPrice: 1000 },
      { qty: 1, unitPrice: 1000 },
      "Latte",
      null,
      [latte],
    ];
    expect(createReceiptSnapshot(items, 0, 0, [], 0).items).toEqual([
      { name: "Latte", qty: 1, unitPrice: 4500, options: "ICE, 샷 추가" },
      { name: "Tea", qty: 1, unitPrice: 3000 },
    ]);
    expect(createReceiptSnapshot({ 0: latte }, 0, 0, [], 0).items).toEqual([]);
  });

  it("keeps discount lines with a label and an amount above 0", () => {
    const lines = [
      { label: "쿠폰", amount: 99.5 },
      { label: "스탬프", amount: 0 },
      { label: "반올림 0", amount: 0.4 },
      { label: " ", amount: 500 },
      { amount: 500 },
      { label: "그룹", amount: "1200" },
    ];
    expect(createReceiptSnapshot([], 0, 0, lines, 0).discountLines).toEqual([
      { label: "쿠폰", amount: 100 },
      { label: "그룹", amount: 1200 },
    ]);
  });

  it("carries a gift voucher's use only when something was used", () => {
    const use = { usedAmount: 5000, balanceBefore: "20000", balanceAfter: "", label: " " };
    expect(createReceiptSnapshot([], 0, 0, [], 0, use).gifticon).toEqual({
      label: "기프티콘",
      usedAmount: 5000,
      balanceBefore: 20000,
      additionalPaymentAmount: 0,
    });
    for (const none of [{ usedAmount: 0 }, { usedAmount: "abc" }, "5000", null, undefined]) {
      expect(createReceiptSnapshot([], 0, 0, [], 0, none)).not.toHaveProperty("gifticon");
    }
  });
});

describe("readReceiptSnapshot", () => {
  const stored = {
    version: 1,
    items: [latte],
    subtotal: 4500,
    discount: 9000,
    discountLines: [{ label: "쿠폰", amount: 500 }],
    total: 4000,
  };

  it("reads the snapshot of an order's card information, or a snapshot itself, normalised", () => {
    const expected = { ...stored, discount: 4500 };
    expect(readReceiptSnapshot({ approval_no: "1", receipt_snapshot: stored })).toEqual(expected);
    expect(readReceiptSnapshot(stored)).toEqual(expected);
    expect(readReceiptSnapshot({ ...stored, version: "1" })).toEqual(expected);
  });

  it.each([
    ["another version", { ...stored, version: 2 }],
    ["no version", { ...stored, version: undefined }],
    ["no lines", { ...stored, items: [] }],
    ["only unnamed lines", { ...stored, items: [{ name: "", qty: 1 }] }],
    ["a snapshot key that is no object", { receipt_snapshot: "x" }],
    ["an array", [stored]],
    ["nothing", null],
  ])("refuses %s", (_what, value) => {
    expect(readReceiptSnapshot(value)).toBeNull();
  });
});

describe("projectCanonicalReceipt", () => {
  const lines = [
    { name: "Latte", qty: 2, unitPrice: 4500 },
    { name: "Tea", qty: 1, unitPrice: 3000 },
  ];

  it("answers the stored snapshot without its version", () => {
    const info = {
      receipt_snapshot: {
        version: 1,
        items: [latte],
        subtotal: 4500,
        discount: 0,
        discountLines: [],
        total: 4500,
        gifticon: { usedAmount: 1000 },
      },
    };
    expect(projectCanonicalReceipt(info, lines, 99999, 0, 99999)).toEqual({
      items: [latte],
      subtotal: 4500,
      discount: 0,
      discountLines: [],
      total: 4500,
      gifticon: { label: "기프티콘", usedAmount: 1000, additionalPaymentAmount: 0 },
    });
  });

  it.each([
    ["the line sum without a subtotal", undefined, undefined, 12000, 12000, 0],
    ["the discount as subtotal less total", undefined, undefined, 10000, 12000, 2000],
    ["a blank subtotal as none", " ", null, 10000, 12000, 2000],
    ["the given subtotal and discount", 13000, 500, 10000, 13000, 500],
    ["the total when the subtotal is below it", 9000, undefined, 10000, 10000, 0],
    ["the discount capped at the subtotal", 5000, 8000, 0, 5000, 5000],
  ])("takes %s", (_what, subtotal, discount, total, expSubtotal, expDiscount) => {
    const r = projectCanonicalReceipt({ approval_no: "1" }, lines, subtotal, discount, total);
    expect(r).toEqual({
      items: lines,
      subtotal: expSubtotal,
      discount: expDiscount,
      discountLines: expDiscount > 0 ? [{ label: "할인/쿠폰", amount: expDiscount }] : [],
      total,
    });
  });

  it("carries the gift voucher's use of the order", () => {
    const r = projectCanonicalReceipt(null, lines, undefined, undefined, 7000, {
      label: "스타 기프티콘",
      usedAmount: 5000,
      balanceAfter: 0,
      additionalPaymentAmount: 7000,
    });
    expect(r.gifticon).toEqual({
      label: "스타 기프티콘",
      usedAmount: 5000,
      balanceAfter: 0,
      additionalPaymentAmount: 7000,
    });
  });
});

describe("gift-voucher lines", () => {
  const use = { label: "스타 기프티콘", usedAmount: 5000 };

  it("prints a voucher's use as a payment labelled 기프티콘", () => {
    expect(buildGifticonPaymentLine(use)).toEqual({ label: "기프티콘", amount: 5000 });
    expect(buildGifticonPaymentLine({ usedAmount: 0 })).toBeNull();
    expect(buildGifticonPaymentLine(undefined)).toBeNull();
  });

  const lines = [
    { label: "쿠폰", amount: 1000 },
    { label: "기프티콘", amount: 5050 },
    { label: "스타 기프티콘", amount: 2000 },
    { label: "스탬프", amount: 0 },
  ];
  it.each([
    ["no difference", 0, [{ label: "쿠폰", amount: 1000 }]],
    [
      "a difference of 50",
      50,
      [
        { label: "쿠폰", amount: 1000 },
        { label: "기프티콘 차액 할인", amount: 50 },
      ],
    ],
    [
      "a difference above the line",
      9000,
      [
        { label: "쿠폰", amount: 1000 },
        { label: "기프티콘 차액 할인", amount: 5050 },
      ],
    ],
    ["a difference that is no number", "abc", [{ label: "쿠폰", amount: 1000 }]],
  ])("strips every voucher line, with %s", (_what, difference, expected) => {
    expect(stripGifticonDiscountLine(lines, use, difference)).toEqual(expected);
  });

  it("leaves the lines (normalised) alone without a voucher use", () => {
    expect(stripGifticonDiscountLine(lines, null, 50)).toEqual(lines.slice(0, 3));
  });
});
