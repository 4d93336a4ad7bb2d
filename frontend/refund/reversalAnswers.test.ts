import { describe, expect, it } from "vitest";
import {
  buildReversalBody,
  classifyReversalError,
  invokeReversalEdge,
  isFinalFinalizeRefusal,
} from "./reversalEdge";
import { classifyTerminalAnswer } from "./terminalAnswer";
import { cardEffect, cashEffect, job, succeeded } from "./testing/refundFixtures";

const reply = (over: Record<string, unknown>) =>
  ({
    success: false,
    approval_no: null,
    transaction_id: null,
    transaction_date: null,
    card_name: null,
    card_no: null,
    message: "",
    ...over,
  }) as never;

describe("the terminal's answer to a reversal", () => {
  it.each([
    [
      "an approval with its numbers",
      reply({
        success: true,
        approval_no: " 55501234 ",
        transaction_id: "TX9",
        transaction_date: "260102090000",
      }),
      {
        kind: "succeeded",
        evidence: {
          refundApprovalNo: "55501234",
          refundTransactionId: "TX9",
          refundTransactionDate: "260102090000",
        },
      },
    ],
    [
      "an approval with blank transaction fields",
      reply({ success: true, approval_no: "1", transaction_id: " " }),
      { kind: "succeeded", evidence: { refundApprovalNo: "1" } },
    ],
    [
      "an approval without its number",
      reply({ success: true, approval_no: "  " }),
      { kind: "evidence_missing", code: "TERMINAL_SUCCESS_EVIDENCE_MISSING" },
    ],
    [
      "the agent's refusal",
      reply({ error_code: "8001", raw_response: { SUC: "00", RS04: "8001" } }),
      { kind: "refused", code: "8001" },
    ],
    [
      "a refusal named by SUC",
      reply({ raw_response: { SUC: "01" } }),
      { kind: "refused", code: "01" },
    ],
    [
      "a refusal named by RESULT_CODE",
      reply({ raw_response: { RESULT_CODE: "E-17" } }),
      { kind: "refused", code: "E-17" },
    ],
    [
      "a refusal whose code is no code",
      reply({ error_code: "카드 거절 (한도)", raw_response: { SUC: "01" } }),
      { kind: "refused", code: "TERMINAL_REJECTED" },
    ],
    [
      "a refusal without any code",
      reply({ raw_response: { MSG: "x" } }),
      { kind: "refused", code: "TERMINAL_REJECTED" },
    ],
    [
      "an agent time-out",
      reply({ error_code: "EASYCARD_TIMEOUT" }),
      { kind: "unclear", code: "EASYCARD_TIMEOUT" },
    ],
    [
      "a busy agent with an empty reply map",
      reply({ error_code: "EASYCARD_BUSY", raw_response: {} }),
      { kind: "unclear", code: "EASYCARD_BUSY" },
    ],
    ["no answer at all", null, { kind: "unclear", code: "TERMINAL_TRANSPORT_AMBIGUOUS" }],
  ])("%s", (_what, answer, expected) => {
    expect(classifyTerminalAnswer(answer)).toEqual(expected);
  });
});

describe("the back end's refusals", () => {
  it.each([
    ["INVALID_ORIGIN_PLAN", "discard", true],
    ["ORIGIN_PLAN_EVIDENCE_MISMATCH: effect d4:root", "discard", true],
    ["REVERSAL_FINGERPRINT_MISMATCH:stored abc", "manual", false],
    ["ORDER_ALREADY_REFUNDED", "manual", true],
    ["REVERSAL_ORIGIN_EVIDENCE_CONFLICT", "retry", true],
    ["REVERSAL_OPERATION_IN_PROGRESS", "manual", false],
    ["REVERSAL_EDGE_UNAVAILABLE", "retry", false],
    ["KIOSK_REVERSAL_PROOF_REQUIRED", "retry", false],
    ["OPERATOR_AUTH_EXPIRED", "retry", false],
    [null, "retry", false],
  ])("%s: prepare %s, final for finalize %s", (code, prepareClass, finalizeFinal) => {
    expect(classifyReversalError(code)).toBe(prepareClass);
    expect(isFinalFinalizeRefusal(code)).toBe(finalizeFinal);
  });
});

describe("the body sent to the back end", () => {
  const proof = {
    deviceOrderToken: "d".repeat(64),
    operatorToken: "o".repeat(64),
    deviceId: "dev-1",
  };

  it("carries the request, the credentials and the plan or the evidence", () => {
    const planned = job({ effects: [cardEffect(), cashEffect()] });
    const prepare = buildReversalBody(planned, "prepare", proof);
    expect(prepare).toMatchObject({
      ...planned.serverRequest,
      storeId: planned.storeId,
      phase: "prepare",
      operationId: planned.operationId,
      requestFingerprint: planned.requestFingerprint,
      deviceType: "kiosk",
      originPlan: [
        {
          effectId: "d4:root",
          kind: "card_d4",
          amount: 9000,
          sourceApprovalNo: "30001234",
          sourceTransactionId: "T30001234",
          sourceTransactionDate: "260101120000",
        },
        {
          effectId: "cash:root:0",
          kind: "cash_receipt_cancel",
          amount: 2000,
          sourceApprovalNo: "C7001",
          sourceTransactionDate: "260101",
        },
      ],
    });
    const done = job({
      phase: "server_pending",
      effects: [succeeded(cardEffect(), "R9"), succeeded(cashEffect(), "R10")],
    });
    const finalize = buildReversalBody(done, "finalize", proof);
    expect(finalize).toMatchObject({
      phase: "finalize",
      preCancelledAtOrigin: true,
      originRefundApprovalNo: "R9",
    });
    expect(
      (finalize.originEffects as { refundApprovalNo: string }[]).map((e) => e.refundApprovalNo),
    ).toEqual(["R9", "R10"]);
    expect(buildReversalBody(job({ effects: [] }), "finalize", proof)).toMatchObject({
      originEffects: [],
      preCancelledAtOrigin: false,
    });
  });

  it("is never built for finalising an effect that has not succeeded", () => {
    expect(() => buildReversalBody(job(), "finalize", proof)).toThrow(
      "KIOSK_REFUND_EFFECT_NOT_SUCCEEDED",
    );
  });

  it("answers the error of a failed call's HTTP body, or that the back end could not be reached", async () => {
    const failing = (context: unknown) => ({
      functions: { invoke: async () => ({ data: null, error: { message: "non-2xx", context } }) },
    });
    const body = { phase: "prepare" };
    const refused = await invokeReversalEdge(
      failing(
        new Response(JSON.stringify({ success: false, error: "ORDER_ALREADY_REFUNDED" }), {
          status: 409,
        }),
      ) as never,
      body,
    );
    expect(refused.code).toBe("ORDER_ALREADY_REFUNDED");
    expect(
      (await invokeReversalEdge(failing(new Response("<html>", { status: 502 })) as never, body))
        .code,
    ).toBe("REVERSAL_EDGE_UNAVAILABLE");
    const throwing = {
      functions: { invoke: async () => Promise.reject(new Error("fetch failed")) },
    };
    expect((await invokeReversalEdge(throwing as never, body)).code).toBe(
      "REVERSAL_EDGE_UNAVAILABLE",
    );
    expect((await invokeReversalEdge(null, body)).code).toBe("KIOSK_REVERSAL_PROOF_REQUIRED");
    const ok = {
      functions: { invoke: async () => ({ data: { success: true, prepared: true }, error: null }) },
    };
    expect(await invokeReversalEdge(ok as never, body)).toEqual({
      reply: { success: true, prepared: true },
      code: null,
    });
  });
});
