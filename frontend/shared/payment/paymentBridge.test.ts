import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PaymentResponse } from "../../shell/commands";
import { answeredAnotherCharge, forgetChargeAnswersForTests } from "./chargeAnswers";
import { installFakeNative, type FakeNative } from "./testing/fakeNative";
import { STORE } from "./testing/incidents";

import {
  cancelCardPayment,
  cancelCashReceipt,
  requestCardPayment,
  requestIdentifierInput,
  requestSimplePayment,
  resendLastTransaction,
} from "./paymentBridge";

// The back end accepts nothing here: the events stay in the journal to be looked at.
vi.mock("../../shell/backendClient", () => ({
  supabase: {
    rpc: () => ({
      abortSignal: async () => ({ data: { success: true, accepted: [] }, error: null }),
    }),
  },
}));

const approval: PaymentResponse = {
  success: true,
  approval_no: "12345678",
  transaction_id: "000000000001",
  transaction_date: "250101120000",
  card_name: "신한카드",
  card_no: null,
  message: "정상승인",
  raw_response: { RQ01: "D1", RQ07: "4500", RS04: "0000", SUC: "00" },
};

describe("payment bridge", () => {
  let native: FakeNative;
  const sent: Array<[string, Record<string, unknown>]> = [];
  beforeEach(() => {
    sent.length = 0;
    localStorage.clear();
    localStorage.setItem("kiosk_store_id", STORE);
    const answer = (cmd: string) => (args: Record<string, unknown>) => {
      sent.push([cmd, args]);
      return approval;
    };
    native = installFakeNative(
      Object.fromEntries(
        [
          "request_payment",
          "request_simple_payment",
          "cancel_payment",
          "cancel_cash_receipt",
          "request_identifier_input",
          "resend_last_transaction",
        ].map((cmd) => [cmd, answer(cmd)]),
      ),
    );
  });
  afterEach(() => {
    native.remove();
    vi.useRealTimers();
    forgetChargeAnswersForTests();
  });

  it("charges a card under the recorded runner, with the store and attempt ids added", async () => {
    const r = await requestCardPayment({ amount: 4500, payment_method: "card", installment: 0 });
    expect(sent[0]).toEqual([
      "request_payment",
      { request: { amount: 4500, payment_method: "card", installment: 0 } },
    ]);
    expect(r).toMatchObject({ success: true, approval_no: "12345678", checkout_store_id: STORE });
    const states = [...native.journal.values()].map((e) => [e.state, e.method, e.attempt_id]);
    expect(states).toEqual([
      ["requested", "card", r.checkout_attempt_id],
      ["approved", "card", r.checkout_attempt_id],
    ]);
  });

  it("records a simple payment with the method easy", async () => {
    await requestSimplePayment(4500, "1234567890123456");
    expect(sent[0]).toEqual([
      "request_simple_payment",
      { amount: 4500, barcodeData: "1234567890123456" },
    ]);
    expect([...native.journal.values()].map((e) => e.method)).toEqual(["easy", "easy"]);
  });

  it.each<[string, () => Promise<unknown>]>([
    [
      "a card charge",
      () => requestCardPayment({ amount: 4500, payment_method: "card", installment: 0 }),
    ],
    ["a simple payment", () => requestSimplePayment(4500, "1234567890123456")],
  ])(
    "keeps the approval of %s, so that a later lookup cannot give it to another charge",
    async (_n, charge) => {
      expect(answeredAnotherCharge(approval)).toBe(false);
      await charge();
      expect(answeredAnotherCharge(approval)).toBe(true);
      expect(answeredAnotherCharge({ ...approval, approval_no: "87654321" })).toBe(false);
      // The terminal may number approvals anew on another day.
      expect(answeredAnotherCharge({ ...approval, transaction_date: "250102120000" })).toBe(false);
    },
  );

  it("keeps nothing of a charge that was not approved", async () => {
    const refused = { ...approval, success: false, message: "거래거절" };
    native.override.set("request_payment", () => refused);
    await requestCardPayment({ amount: 4500, payment_method: "card", installment: 0 });
    expect(answeredAnotherCharge(approval)).toBe(false);
  });

  it("passes the other commands' arguments as the native side reads them", async () => {
    await cancelCardPayment("1", "2", "3", 4500);
    await cancelCashReceipt("9", "250101", 1000, { purpose: "01" });
    await requestIdentifierInput(undefined, 30);
    expect(sent).toEqual([
      [
        "cancel_payment",
        { approvalNo: "1", transactionId: "2", transactionDate: "3", amount: 4500 },
      ],
      [
        "cancel_cash_receipt",
        {
          approvalNo: "9",
          transactionDate: "250101",
          amount: 1000,
          reason: "1",
          purpose: "01",
          identifier: "",
          mode: "regular",
        },
      ],
      ["request_identifier_input", { prompt: null, timeoutSec: 30 }],
    ]);
  });

  it("gives up on the last-transaction query after 10 s", async () => {
    vi.useFakeTimers();
    native.override.set("resend_last_transaction", () => new Promise(() => {}));
    const pending = resendLastTransaction().catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await pending).toBe("TERMINAL_LOOKUP_TIMEOUT");
  });

  it("answers the last-transaction query by itself outside the native shell", async () => {
    native.remove();
    expect(await resendLastTransaction()).toMatchObject({
      success: false,
      message: "단말 통신 환경이 아닙니다.",
      error_code: "NATIVE_SHELL_UNAVAILABLE",
    });
  });
});
