import { describe, expect, it } from "vitest";
import { buildCashReceiptDetailLines, buildGifticonDetailLines } from "./receiptDetailLines";

// Amounts are written in the runtime's own number format; the test runtime's is en-US.
describe("buildCashReceiptDetailLines", () => {
  it("lists every approved receipt of the order, voucher parts with the fallback amount", () => {
    const info = {
      cash_receipts: [
        { approval_no: "11112222", purpose: "00", amount: 0, scope: "gifticon_exchange" },
        { approval_no: " 33334444 ", purpose: "01", amount: 12000, identifier: "1112233333" },
        { approval_no: "", amount: 500 },
        { purpose: "01", amount: 500 },
        "55556666",
      ],
      cash_receipt: { approval_no: "ignored-when-the-list-has-entries" },
    };
    expect(buildCashReceiptDetailLines(info, 5000)).toEqual([
      "─ 현금영수증 승인내역 ─",
      "기프티콘 사용분 (소득공제) 5,000원",
      "승인번호 11112222",
      "현금 결제분 (지출증빙) 12,000원",
      "승인번호 33334444",
      "식별번호 111-**-*****",
    ]);
  });

  it.each([
    [
      "the single receipt when the list is empty",
      { cash_receipts: [], cash_receipt: { approval_no: "9", purpose: "02", amount: "3000" } },
      ["─ 현금영수증 승인내역 ─", "현금 결제분 (소득공제) 3,000원", "승인번호 9"],
    ],
    [
      "a masked identifier, masked again the receipt's way",
      { cash_receipt: { approval_no: "9", amount: 100, identifier: "010****5678" } },
      [
        "─ 현금영수증 승인내역 ─",
        "현금 결제분 (소득공제) 100원",
        "승인번호 9",
        "식별번호 010-****-****",
      ],
    ],
    ["nothing without receipts", { approval_no: "card-1" }, []],
    ["nothing when none has an approval number", { cash_receipts: [{ amount: 100 }] }, []],
    ["nothing for no card information", null, []],
  ])("writes %s", (_what, info, expected) => {
    expect(buildCashReceiptDetailLines(info)).toEqual(expected);
  });
});

describe("buildGifticonDetailLines", () => {
  it("writes the use, the balance when known and the additional payment", () => {
    expect(
      buildGifticonDetailLines({
        label: "아메리카노 교환권",
        usedAmount: 4500,
        balanceAfter: 15500,
        additionalPaymentAmount: 1000,
      }),
    ).toEqual([
      "─ 기프티콘 사용내역 ─",
      "아메리카노 교환권 사용액 4,500원",
      "승인 후 잔액 15,500원",
      "추가 결제액 1,000원",
    ]);
    expect(buildGifticonDetailLines({ usedAmount: 4500, balanceAfter: null })).toEqual([
      "─ 기프티콘 사용내역 ─",
      "기프티콘 사용액 4,500원",
      "추가 결제액 0원",
    ]);
  });

  it("writes nothing without a use", () => {
    expect(buildGifticonDetailLines({ usedAmount: 0 })).toEqual([]);
    expect(buildGifticonDetailLines(undefined)).toEqual([]);
  });
});
