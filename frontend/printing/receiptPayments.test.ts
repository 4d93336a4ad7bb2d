import { describe, expect, it } from "vitest";
import { createReceiptSnapshot } from "../shared/receiptSnapshot";
import {
  applyGifticonAsPayment,
  buildReceiptPayments,
  receiptPaymentMethodLabel,
} from "./receiptPayments";

const latte = { name: "Latte", qty: 1, unitPrice: 8000 };
const voucher = (usedAmount: number, label = "기프티콘") => ({
  label,
  usedAmount,
  additionalPaymentAmount: 3000,
});

describe("applyGifticonAsPayment", () => {
  it.each([
    {
      what: "a voucher line as large as the use",
      lines: [{ label: "기프티콘", amount: 5000 }],
      gifticon: voucher(5000),
      discount: 0,
      discountLines: [],
    },
    {
      what: "a voucher line above the use keeps the difference as a discount",
      lines: [{ label: "기프티콘", amount: 5050 }],
      gifticon: voucher(5000),
      discount: 50,
      discountLines: [{ label: "기프티콘 차액 할인", amount: 50 }],
    },
    {
      what: "a voucher line under its own label, beside a coupon",
      lines: [
        { label: "쿠폰", amount: 500 },
        { label: "스타 교환권", amount: 5000 },
      ],
      gifticon: voucher(5000, "스타 교환권"),
      discount: 500,
      discountLines: [{ label: "쿠폰", amount: 500 }],
    },
    {
      what: "no voucher line at all",
      lines: [],
      gifticon: voucher(5000),
      discount: 0,
      discountLines: [],
    },
  ])("moves the voucher to the payments: $what", ({ lines, gifticon, discount, discountLines }) => {
    const given = lines.reduce((sum, l) => sum + l.amount, 0);
    const s = createReceiptSnapshot([latte], 8000 + given - 5000, given, lines, 3000, gifticon);
    const r = applyGifticonAsPayment(s);
    expect(r).toMatchObject({ total: 8000, vat: 727, vatTaxable: 7273, discount, discountLines });
    expect(r.gifticonPayment).toEqual({ label: "기프티콘", amount: 5000 });
    expect(buildReceiptPayments(r, "신용카드", 3000)).toEqual([
      { label: "기프티콘", amount: 5000 },
      { label: "신용카드", amount: 3000 },
    ]);
  });

  it("leaves a snapshot without a voucher as it is, with its VAT", () => {
    const s = createReceiptSnapshot([latte], 8000, 500, [{ label: "쿠폰", amount: 500 }], 7500);
    const r = applyGifticonAsPayment(s);
    expect(r).toMatchObject({ total: 7500, vat: 682, vatTaxable: 6818, discount: 500 });
    expect(r.gifticonPayment).toBeNull();
    expect(buildReceiptPayments(r, "간편결제", 7500)).toEqual([
      { label: "간편결제", amount: 7500 },
    ]);
  });

  it("prints a voucher that paid everything without a charged line", () => {
    const s = createReceiptSnapshot([latte], 5000, 5000, [], 0, voucher(5000));
    expect(buildReceiptPayments(applyGifticonAsPayment(s), "신용카드", 0)).toEqual([
      { label: "기프티콘", amount: 5000 },
    ]);
  });
});

describe("receiptPaymentMethodLabel", () => {
  it.each([
    ["card", "신용카드"],
    ["cash", "현금"],
    ["easy", "간편결제"],
    ["prepaid", "선불카드"],
    ["store_prepaid", "선불카드"],
    ["coupon", "쿠폰/교환권"],
    ["point", "포인트"],
    ["b2b_corporate_point", "임직원 복지포인트"],
    ["mixed", "혼합 결제"],
    ["wechat", "신용카드"],
    ["toString", "신용카드"],
    [undefined, "신용카드"],
    [null, "신용카드"],
  ])("labels %j as %j", (method, label) => {
    expect(receiptPaymentMethodLabel(method)).toBe(label);
  });
});
