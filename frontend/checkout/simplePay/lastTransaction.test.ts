import { afterEach, describe, expect, it } from "vitest";
import { forgetChargeAnswersForTests, noteChargeAnswer } from "../../shared/payment/chargeAnswers";
import type { PaymentResponse } from "../../shell/commands";
import { matchLastTransaction } from "./lastTransaction";

const SENT = new Date(2026, 0, 7, 12, 34, 50).getTime();

function answer(
  extra: Partial<PaymentResponse> = {},
  raw: Record<string, string> = {},
): PaymentResponse {
  return {
    success: true,
    approval_no: "30012345",
    transaction_id: "T-1",
    transaction_date: "260107123452",
    card_name: "카카오페이",
    card_no: "9410-****",
    message: "정상승인",
    raw_response: { SUC: "00", RS04: "0000", RQ01: "D1", RQ07: "000004500", ...raw },
    ...extra,
  };
}

describe("the terminal's last transaction", () => {
  afterEach(() => forgetChargeAnswersForTests());

  it.each<[string, PaymentResponse, number, boolean]>([
    ["the charge itself", answer(), 3_000, true],
    ["the agent did not report success", answer({}, { SUC: "01" }), 3_000, false],
    ["another result code", answer({}, { RS04: "8038" }), 3_000, false],
    ["a cancel, not an approval", answer({}, { RQ01: "D4" }), 3_000, false],
    ["another amount", answer({}, { RQ07: "4300" }), 3_000, false],
    ["an older transaction", answer({ transaction_date: "260107122000" }), 3_000, false],
    ["no transaction id", answer({ transaction_id: "" }), 3_000, false],
  ])("without an earlier answer: %s", (_name, w, after, matches) => {
    const got = matchLastTransaction(w, { amount: 4500, sentAtMs: SENT, nowMs: SENT + after });
    expect(got !== null).toBe(matches);
  });

  const earlier = answer(
    { approval_no: "", card_name: null, transaction_date: "" },
    { MSG: "승인" },
  );

  it.each<[string, PaymentResponse, number, boolean]>([
    ["the same transaction, within 120 s", answer({ transaction_date: "" }), 120_000, true],
    ["after 120 s", answer(), 120_001, false],
    ["another transaction id", answer({ transaction_id: "T-2" }), 3_000, false],
    ["no approval number", answer({ approval_no: " " }), 3_000, false],
    ["the agent did not report success", answer({}, { RS04: "9999" }), 3_000, false],
    ["another amount", answer({}, { RQ07: "4501" }), 3_000, false],
    ["a clock that went back", answer(), -1, false],
  ])("with an approval that lacked evidence: %s", (_name, w, after, matches) => {
    const got = matchLastTransaction(w, {
      amount: 4500,
      sentAtMs: SENT,
      nowMs: SENT + after,
      earlier,
    });
    expect(got !== null).toBe(matches);
  });

  it("never takes an approval that already answered another charge", () => {
    noteChargeAnswer(answer());
    const query = { amount: 4500, sentAtMs: SENT, nowMs: SENT + 3_000 };
    expect(matchLastTransaction(answer(), query)).toBeNull();
    expect(matchLastTransaction(answer(), { ...query, earlier })).toBeNull();
    expect(matchLastTransaction(answer({ approval_no: "30012346" }), query)).not.toBeNull();
  });

  it("merges the resend answer over the earlier one", () => {
    const got = matchLastTransaction(answer({ card_name: "" }), {
      amount: 4500,
      sentAtMs: SENT,
      nowMs: SENT + 1_000,
      earlier: { ...earlier, card_name: "네이버페이", easy_pay_brand: "NAVER" },
    });
    expect(got).toMatchObject({
      approval_no: "30012345",
      card_name: "네이버페이",
      transaction_date: "260107123452",
      easy_pay_brand: "NAVER",
      raw_response: { MSG: "승인", SUC: "00" },
    });
  });
});
