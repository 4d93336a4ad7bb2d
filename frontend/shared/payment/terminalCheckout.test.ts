import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PaymentResponse } from "../../shell/commands";
import {
  TERMINAL_CHECKOUT_TIMEOUT_MS,
  describeSimplePayDeclineDiagnostics,
  describeUnconfirmedTerminalResult,
  hasConfirmedTerminalApproval,
  hasOutstandingTerminalCharge,
  runTerminalCheckout,
  sanitizeTerminalMessage,
} from "./terminalCheckout";

function answer(
  over: Partial<PaymentResponse> = {},
  raw?: Record<string, string>,
): PaymentResponse {
  return {
    success: true,
    approval_no: "12345678",
    transaction_id: "000000000001",
    transaction_date: "250101120000",
    card_name: "신한카드",
    card_no: "949019******1234",
    message: "정상승인",
    raw_response: raw ?? { RQ07: "5000", SUC: "00" },
    ...over,
  };
}

describe("approval evidence", () => {
  it.each([
    ["approval number and echoed amount, no terminal code", answer(), true, "approved"],
    ["a clean terminal code", answer({}, { RQ07: "5000", RS04: "0000" }), true, "approved"],
    ["no amount echo", answer({}, {}), true, "approved"],
    ["the amount written 5,000", answer({}, { RQ07: " 5,000 " }), true, "approved"],
    [
      "a terminal code 0001",
      answer({}, { RQ07: "5000", RS04: "0001" }),
      false,
      "unconfirmed:evidence:van_code",
    ],
    [
      "the won sign behind the amount",
      answer({}, { RQ07: "5000원" }),
      false,
      "unconfirmed:evidence:amount_mismatch",
    ],
    ["another amount", answer({}, { RQ07: "4500" }), false, "unconfirmed:evidence:amount_mismatch"],
    [
      "a blank approval number",
      answer({ approval_no: "  " }),
      false,
      "unconfirmed:evidence:no_approval_no",
    ],
    [
      "a decline with an agent code",
      answer({ success: false, error_code: "EASYCARD_TIMEOUT" }),
      false,
      "unconfirmed:declined:EASYCARD_TIMEOUT",
    ],
    [
      "a decline with odd characters in its code",
      answer({ success: false, error_code: "87:60 거절" }),
      false,
      "unconfirmed:declined:8760",
    ],
    ["a decline without a code", answer({ success: false }), false, "unconfirmed:declined:none"],
  ])("%s", (_name, response, confirmed, state) => {
    expect(hasConfirmedTerminalApproval(response, 5000)).toBe(confirmed);
    if (!confirmed) expect(describeUnconfirmedTerminalResult(response, 5000)).toBe(state);
  });

  it("cuts a declined code to 64 characters", () => {
    const state = describeUnconfirmedTerminalResult(
      answer({ success: false, error_code: "X".repeat(90) }),
      1,
    );
    expect(state).toBe(`unconfirmed:declined:${"X".repeat(64)}`);
  });
});

describe("terminal messages in evidence", () => {
  it.each([
    ["승인번호 12345678 정상\n", "승인번호 # 정상"],
    ["카드 9490-1912-3456-7890", "카드 #-#-#-#"],
    ["tab\there  and\u0007bell", "tab here and bell"],
    ["123 is short", "123 is short"],
    ["가".repeat(60), "가".repeat(48)],
    [undefined, ""],
  ])("%j → %j", (text, clean) => expect(sanitizeTerminalMessage(text)).toBe(clean));

  it("writes the simple-pay decline diagnostics from the agent's own message", () => {
    const response = answer(
      { success: false, error_code: "EASYCARD:9999", message: "fallback" },
      { MSG: "바코드 01012345678 오류" },
    );
    expect(
      describeSimplePayDeclineDiagnostics(
        response,
        "kakaopay",
        "len=18 digits",
        "scan:enter:18:120ms",
      ),
    ).toBe("diag:EASYCARD9999:kakaopay:len=18,digits:scan:enter:18:120ms:msg=바코드 # 오류");
    expect(
      describeSimplePayDeclineDiagnostics(
        answer({ success: false, message: "거절" }, {}),
        "b",
        "s",
        "t",
      ),
    ).toBe("diag:none:b:s:t:msg=거절");
    expect(
      describeSimplePayDeclineDiagnostics(
        answer({ success: false }),
        "b".repeat(30),
        "s",
        "t".repeat(200),
      ),
    ).toHaveLength(128);
  });
});

describe("runTerminalCheckout", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function run(request: () => Promise<PaymentResponse>) {
    const states: Array<[string, boolean]> = [];
    let settled = 0;
    const reply = runTerminalCheckout({
      attemptId: "attempt-1",
      amount: 5000,
      request,
      record: (state, response) => states.push([state, response !== undefined]),
    }).then((r) => {
      settled += 1;
      return r;
    });
    return { reply, states, settled: () => settled };
  }

  it("answers a confirmed approval with the attempt id", async () => {
    const { reply, states } = run(async () => answer());
    const r = await reply;
    expect([r.success, r.approval_no, r.checkout_attempt_id]).toEqual([
      true,
      "12345678",
      "attempt-1",
    ]);
    expect(states).toEqual([
      ["requested", false],
      ["approved", true],
    ]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("refuses an approval without evidence but keeps what the checkout cancels with", async () => {
    const r = await run(async () => answer({}, { RQ07: "5000", RS04: "0001" })).reply;
    expect(r).toMatchObject({
      success: false,
      error_code: "TERMINAL_APPROVAL_UNCONFIRMED",
      message: "결제 승인을 확인하지 못해 주문을 접수하지 않았습니다.",
      approval_no: "12345678",
      transaction_id: "000000000001",
      transaction_date: "250101120000",
    });
  });

  it("passes a decline's own code and message", async () => {
    const { reply, states } = run(async () =>
      answer({ success: false, error_code: "8760", message: "한도 초과" }),
    );
    expect(await reply).toMatchObject({ success: false, error_code: "8760", message: "한도 초과" });
    expect(states[1]).toEqual(["unconfirmed:declined:8760", true]);
  });

  it.each([
    ["a rejected request", () => Promise.reject(new Error("bridge gone"))],
    [
      "a request that throws at once",
      () => {
        throw new Error("boom");
      },
    ],
    ["an answer that is no record", () => Promise.resolve(null as unknown as PaymentResponse)],
  ])("turns %s into a transport error", async (_name, request) => {
    const { reply, states } = run(request as () => Promise<PaymentResponse>);
    const r = await reply;
    expect([r.success, r.error_code, r.message]).toEqual([
      false,
      "TERMINAL_CHECKOUT_TRANSPORT_ERROR",
      "단말 연결을 확인하지 못했습니다. 다시 결제하거나 다른 결제수단을 선택해 주세요.",
    ]);
    expect(states.map(([s]) => s)).toEqual(["requested", "transport_error"]);
    expect(hasOutstandingTerminalCharge()).toBe(false);
  });

  it.each([
    ["a late approval", () => Promise.resolve(answer()), "late_approved"],
    ["a late decline", () => Promise.resolve(answer({ success: false })), "late_result"],
    ["a late failure", () => Promise.reject(new Error("x")), "late_result"],
  ])("gives up at 130 s and records %s only as evidence", async (_name, late, lateState) => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const { reply, states, settled } = run(() => gate.then(late));
    await vi.advanceTimersByTimeAsync(TERMINAL_CHECKOUT_TIMEOUT_MS - 1);
    expect(settled()).toBe(0);
    expect(hasOutstandingTerminalCharge()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(await reply).toMatchObject({ success: false, error_code: "TERMINAL_CHECKOUT_TIMEOUT" });
    // The agent still holds the request: the readiness check must leave it alone.
    expect(hasOutstandingTerminalCharge()).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(states.map(([s]) => s)).toEqual(["requested", "timeout", lateState]);
    expect(settled()).toBe(1);
    expect(hasOutstandingTerminalCharge()).toBe(false);
  });

  it("is not disturbed by a recorder that throws or rejects", async () => {
    const reply = runTerminalCheckout({
      attemptId: "a",
      amount: 5000,
      request: async () => answer(),
      record: (state) => {
        if (state === "requested") throw new Error("storage full");
        return Promise.reject(new Error("journal down"));
      },
    });
    expect((await reply).success).toBe(true);
  });

  it("takes a shorter deadline when given one", async () => {
    let release!: (r: PaymentResponse) => void;
    const reply = runTerminalCheckout({
      attemptId: "a",
      amount: 1,
      request: () => new Promise((r) => (release = r)),
      record: () => {},
      timeoutMs: 1000,
    });
    await vi.advanceTimersByTimeAsync(1000);
    expect((await reply).error_code).toBe("TERMINAL_CHECKOUT_TIMEOUT");
    release(answer());
  });
});
