import { describe, expect, it } from "vitest";
import type { InumberCall } from "./gifticonClient";
import {
  cashReceiptCardInfo,
  checkRedemptionData,
  readRedeemAnswer,
  REDEMPTION_LEFT_OVER_MESSAGE,
  REDEMPTION_MISMATCH_MESSAGE,
  type CashReceiptRecord,
  type RedeemedVoucher,
} from "./voucherRules";

const REQUEST = { couponNum: "8012345678901234", compCode: "G02", couponType: "02", amount: 5000 };

const answered = (data: Record<string, unknown>): InumberCall => ({
  data,
  error: null,
  errorBody: null,
});
const refused = (reconciliation: unknown, vendor: unknown = { ResultCode: "9999" }) =>
  answered({ ok: false, vendor, reconciliation });

describe("what an L1 answer says", () => {
  it.each<[string, InumberCall, boolean, string | null]>([
    [
      "a definite refusal",
      refused(
        { l0: null, rolledBack: false },
        { ResultCode: "8005", ResultMsg: "이미 사용된 쿠폰입니다." },
      ),
      false,
      "이미 사용된 쿠폰입니다.",
    ],
    ["used and rolled back", refused({ l0: { useYn: "Y" }, rolledBack: true }), false, "오류 9999"],
    [
      "used and not rolled back",
      refused({ l0: { useYn: "Y" }, rolledBack: false }),
      true,
      "오류 9999",
    ],
    ["used, rollback unknown", refused({ l0: { useYn: "Y" } }), true, "오류 9999"],
    ["not used", refused({ l0: { useYn: "N" }, rolledBack: false }), false, "오류 9999"],
    ["no reconciliation, no code", answered({ ok: false }), false, "오류 ?"],
    [
      "a failed call",
      {
        data: null,
        error: "Edge Function returned a non-2xx status code",
        errorBody: { message: "기프티콘 차감 여부를 확인하지 못했습니다." },
      },
      true,
      "기프티콘 차감 여부를 확인하지 못했습니다.",
    ],
  ])("%s", (_name, call, possiblyConsumed, message) => {
    expect(readRedeemAnswer(REQUEST, call)).toEqual({ redeemed: false, possiblyConsumed, message });
  });

  it.each([
    ["14999.6", 15000],
    [-20, 0],
    ["", null],
    ["n/a", null],
    [undefined, null],
  ])("a redemption with balance %j keeps %j", (bal, balanceAfter) => {
    const r = readRedeemAnswer(
      REQUEST,
      answered({
        ok: true,
        originalAuthCode: "OA2",
        vendor: { ResultCode: "0000", BrandAuthCode: "BA1", BalPrice: bal },
      }),
    );
    expect(r).toEqual({
      redeemed: true,
      data: {
        redemption: REQUEST,
        brandAuthCode: "BA1",
        originalAuthCode: "OA2",
        resultCode: "0000",
        balanceAfter,
      },
    });
  });
});

describe("the check of the redemption data", () => {
  const held: RedeemedVoucher = {
    redemption: REQUEST,
    brandAuthCode: "BA1",
    originalAuthCode: "OA2",
    resultCode: "0000",
    balanceAfter: 15000,
  };

  it.each<[string, typeof REQUEST | null, RedeemedVoucher | null, string | null]>([
    ["matches", REQUEST, held, null],
    ["no voucher, nothing held", null, null, null],
    ["no voucher, data left over", null, held, REDEMPTION_LEFT_OVER_MESSAGE],
    ["nothing held", REQUEST, null, REDEMPTION_MISMATCH_MESSAGE],
    ["another amount", { ...REQUEST, amount: 4000 }, held, REDEMPTION_MISMATCH_MESSAGE],
    [
      "another voucher",
      { ...REQUEST, couponNum: "8012345678909999" },
      held,
      REDEMPTION_MISMATCH_MESSAGE,
    ],
    ["another type", { ...REQUEST, couponType: "03" }, held, REDEMPTION_MISMATCH_MESSAGE],
    ["another company", { ...REQUEST, compCode: "G09" }, held, REDEMPTION_MISMATCH_MESSAGE],
    ["no brand code", REQUEST, { ...held, brandAuthCode: null }, REDEMPTION_MISMATCH_MESSAGE],
    ["no original code", REQUEST, { ...held, originalAuthCode: null }, REDEMPTION_MISMATCH_MESSAGE],
    ["another result", REQUEST, { ...held, resultCode: "0001" }, REDEMPTION_MISMATCH_MESSAGE],
  ])("%s", (_name, request, data, message) => {
    const check = checkRedemptionData(request, data);
    if (message) expect(check).toEqual({ ok: false, message });
    else expect(check.ok).toBe(true);
  });

  it("hands the order an already-redeemed voucher", () => {
    expect(checkRedemptionData(REQUEST, held)).toEqual({
      ok: true,
      value: {
        ...REQUEST,
        alreadyRedeemed: true,
        brandAuthCode: "BA1",
        originalAuthCode: "OA2",
        resultCode: "0000",
        balanceAfter: 15000,
      },
    });
  });
});

it("gives the order its voucher cash receipts without the identifier", () => {
  const receipt: CashReceiptRecord = {
    approval_no: "C1",
    transaction_id: "T1",
    transaction_date: "260107123451",
    purpose: "00",
    identifier: "01012345678",
    mode: "",
    amount: 5000,
    scope: "gifticon_exchange",
    coupon_type: "02",
  };
  const withoutIdentifier: Partial<CashReceiptRecord> = { ...receipt };
  delete withoutIdentifier.identifier;
  expect(cashReceiptCardInfo([receipt])).toEqual({
    cash_receipts: [withoutIdentifier],
    cash_receipt: {
      approval_no: "C1",
      transaction_id: "T1",
      transaction_date: "260107123451",
      purpose: "00",
      mode: "regular",
    },
  });
  expect(cashReceiptCardInfo([])).toEqual({});
});
