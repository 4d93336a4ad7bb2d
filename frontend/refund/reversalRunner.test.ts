import { describe, expect, it } from "vitest";
import type { PaymentResponse } from "../shell/commands";
import { createRefundJournal, type RefundJournalRecord } from "./refundJournal";
import { toRefundOrderView } from "./refundOrderView";
import type { RefundRecoveryJob } from "./refundRecords";
import { isRefundRunActive } from "./refundRunGate";
import {
  createClosedJobRelease,
  createReversalRunner,
  REFUND_TEXT,
  type RefundRunContext,
} from "./reversalRunner";
import {
  OPERATION_ID,
  ORDER_ID,
  serverRequest,
  STAFF_ID,
  STORE_ID,
} from "./testing/refundFixtures";
import {
  LOST_EASY_PAYMENT,
  orderRow,
  provenLastTransaction,
  terminal,
} from "./testing/refundOrders";

const REF = OPERATION_ID.slice(-8);
const NOW = new Date("2026-02-03T04:05:06.000Z");

const approve = (n: string): PaymentResponse => ({
  success: true,
  approval_no: `R${n}`,
  transaction_id: `RT${n}`,
  transaction_date: "260203130506",
  card_name: null,
  card_no: null,
  message: "취소 완료",
  raw_response: { SUC: "00", RS04: "0000" },
});
const refuse = (code = "8001"): PaymentResponse => ({
  success: false,
  error_code: code,
  approval_no: null,
  transaction_id: null,
  transaction_date: null,
  card_name: null,
  card_no: null,
  message: "취소 거절",
  raw_response: { SUC: "00", RS04: code },
});

type Answer = PaymentResponse | Error | (() => Promise<PaymentResponse>);
type EdgeReply = { data: unknown; error: unknown };

/** The back end's answer recording a simple-pay approval the terminal proved. */
const APPROVAL_RECORDED: EdgeReply = {
  data: {
    ok: true,
    kicc_terminal: {
      approval_no: "E1234567",
      transaction_id: "TE1",
      transaction_date: "260101120000",
      payment_method: "easy",
      evidence_status: "complete",
    },
  },
  error: null,
};

function rig() {
  let record: RefundJournalRecord | null = null;
  const journal = createRefundJournal({
    wal: {
      load: async () => (record === null ? null : JSON.parse(JSON.stringify(record))),
      write: async (_scope, next) => {
        if (r.failWrites) throw "terminal WAL write failed";
        record = JSON.parse(JSON.stringify(next));
      },
      clear: async () => {
        const had = record !== null;
        record = null;
        return had;
      },
    },
    storage: () => ({ getItem: () => null, removeItem: () => {} }),
    isNative: () => true,
    now: () => NOW,
  });
  const r = {
    journal,
    failWrites: false,
    jobs: (): RefundRecoveryJob[] => record?.jobs ?? [],
    terminalCalls: [] as { command: string; args: unknown[] }[],
    answers: [] as Answer[],
    identifiers: [] as { success: boolean; identifier: string | null }[],
    edgeBodies: [] as Record<string, unknown>[],
    edge: {
      prepare: [] as EdgeReply[],
      finalize: [] as EdgeReply[],
    },
    rpcCalls: [] as { name: string; args: Record<string, unknown> }[],
    rpcReply: { data: null, error: null } as EdgeReply,
    lastTransaction: refuse("NONE"),
    clock: NOW,
    context: {
      storeId: STORE_ID,
      deviceOrderToken: "d".repeat(64),
      operator: {
        staffId: STAFF_ID,
        staffName: "이서연",
        role: "manager",
        operatorToken: "o".repeat(64),
        operatorExpiresAt: "2026-02-03T05:00:00.000Z",
        operatorDeviceId: "report-device-1",
      },
    } as RefundRunContext,
    ops: (phase?: string) =>
      r.terminalCalls.filter(
        (c) => c.command !== "requestIdentifierInput" && (!phase || c.command === phase),
      ),
  };
  const answer = async (command: string, args: unknown[]): Promise<PaymentResponse> => {
    r.terminalCalls.push({ command, args });
    const next = r.answers.shift() ?? approve(String(r.terminalCalls.length));
    if (next instanceof Error) throw next;
    return typeof next === "function" ? next() : next;
  };
  const run = createReversalRunner({
    journal,
    client: {
      functions: {
        invoke: async (_name: string, options: { body: Record<string, unknown> }) => {
          r.edgeBodies.push(options.body);
          const phase = options.body.phase as "prepare" | "finalize";
          const okReply =
            phase === "prepare"
              ? { success: true, prepared: true }
              : { success: true, finalized: true };
          return r.edge[phase].shift() ?? { data: okReply, error: null };
        },
      },
      rpc: async (name: string, args: Record<string, unknown>) => {
        r.rpcCalls.push({ name, args });
        return r.rpcReply;
      },
    } as never,
    terminal: {
      cancelCardPayment: (...args) => answer("cancelCardPayment", args),
      cancelSimplePayment: (...args) => answer("cancelSimplePayment", args),
      cancelCashReceipt: (...args) => answer("cancelCashReceipt", args),
      requestIdentifierInput: async (...args) => {
        r.terminalCalls.push({ command: "requestIdentifierInput", args });
        const next = r.identifiers.shift();
        if (!next) throw "EASYCARD_NOT_RUNNING";
        return { message: "", raw_response: {}, ...next };
      },
      resendLastTransaction: async () => r.lastTransaction,
    },
    isNative: () => true,
    ensureAuthSession: async () => ({}),
    newOperationId: () => OPERATION_ID,
    now: () => r.clock,
  });
  const release = createClosedJobRelease({
    journal,
    client: {
      functions: {
        invoke: async (_name: string, options: { body: Record<string, unknown> }) => {
          r.edgeBodies.push(options.body);
          return r.edge.prepare.shift() ?? { data: null, error: new Error("offline") };
        },
      },
      rpc: async () => ({ data: null, error: null }),
    } as never,
    now: () => r.clock,
  });
  return Object.assign(r, {
    release: () => release(r.context),
    run: (payment: Record<string, unknown>, request = serverRequest()) =>
      run(toRefundOrderView(orderRow({ payment })), request, r.context),
  });
}

const splitPayment = {
  method: "mixed",
  card_info: {
    split_payments: [
      { method: "card", amount: 7000, card_info: terminal("81001") },
      { method: "card", amount: 5500, card_info: terminal("81002") },
    ],
  },
};

describe("a refund run", () => {
  it("refunds a card order: plan, prepare, one cancel at the terminal, finalize, the job gone", async () => {
    const t = rig();
    const outcome = await t.run({ method: "card", card_info: terminal("70001") });
    expect(outcome).toEqual({
      success: true,
      manual: false,
      message: "17 환불이 완료되었습니다.",
    });
    expect(t.ops()).toEqual([
      { command: "cancelCardPayment", args: ["70001", "T70001", "260101120000", 12500] },
    ]);
    expect(t.edgeBodies.map((b) => b.phase)).toEqual(["prepare", "finalize"]);
    expect(t.edgeBodies[1]).toMatchObject({
      orderId: ORDER_ID,
      storeId: STORE_ID,
      operationId: OPERATION_ID,
      operatorToken: "o".repeat(64),
      deviceId: "report-device-1",
      preCancelledAtOrigin: true,
      originRefundApprovalNo: "R1",
      originEffects: [{ effectId: "d4:root", refundApprovalNo: "R1", refundTransactionId: "RT1" }],
    });
    expect(t.edgeBodies[0].requestFingerprint).toBe(t.edgeBodies[1].requestFingerprint);
    expect(t.jobs()).toEqual([]);
  });

  it("marks the effect in flight durably before the terminal hears of it, and no sweep takes it meanwhile", async () => {
    const t = rig();
    let seen: unknown[] = [];
    t.answers.push(async () => {
      const swept = await t.journal.sweepDispatchingRefundJobs();
      seen = [
        t.jobs()[0].phase,
        t.jobs()[0].effects[0].state,
        t.jobs()[0].effects[0].attempts,
        swept[0].phase,
      ];
      return approve("9");
    });
    expect((await t.run({ method: "card", card_info: terminal("1") })).success).toBe(true);
    expect(seen).toEqual(["terminal_dispatch", "dispatching", 1, "terminal_dispatch"]);
  });

  it("refunds a cash order without any terminal call", async () => {
    const t = rig();
    expect((await t.run({ method: "cash" })).success).toBe(true);
    expect(t.terminalCalls).toEqual([]);
    expect(t.edgeBodies.map((b) => [b.phase, b.originPlan ?? b.originEffects])).toEqual([
      ["prepare", []],
      ["finalize", []],
    ]);
  });

  it("after the agent refuses the second card of a split payment, a retry sends that card only", async () => {
    const t = rig();
    t.answers.push(approve("A"), refuse("8001"));
    const first = await t.run(splitPayment);
    expect(first).toEqual({
      success: false,
      manual: false,
      message: REFUND_TEXT.refused("8001", REF),
    });
    const [job] = t.jobs();
    expect(job.phase).toBe("server_prepared");
    expect(job.effects.map((e) => [e.id, e.state, e.attempts, e.lastErrorCode])).toEqual([
      ["d4:split:0", "succeeded", 1, undefined],
      ["d4:split:1", "rejected", 1, "8001"],
    ]);

    const retry = await t.run(splitPayment);
    expect(retry.success).toBe(true);
    expect(t.ops().map((c) => c.args[0])).toEqual(["81001", "81002", "81002"]);
    expect(t.edgeBodies.map((b) => b.phase)).toEqual(["prepare", "prepare", "finalize"]);
    expect(
      (t.edgeBodies[2].originEffects as { refundApprovalNo: string }[]).map(
        (e) => e.refundApprovalNo,
      ),
    ).toEqual(["RA", "R3"]);
  });

  it.each([
    [
      "a call that fails without a reply",
      new Error("bridge gone"),
      "TERMINAL_TRANSPORT_AMBIGUOUS",
      REFUND_TEXT.transportUnclear(REF),
    ],
    [
      "a failure without the agent's reply",
      { ...refuse("EASYCARD_TIMEOUT"), raw_response: undefined },
      "EASYCARD_TIMEOUT",
      REFUND_TEXT.refusedUnclear(REF),
    ],
    [
      "a success without its approval number",
      { ...approve("1"), approval_no: "" },
      "TERMINAL_SUCCESS_EVIDENCE_MISSING",
      REFUND_TEXT.evidenceMissing(REF),
    ],
  ])("stops for staff on %s, and never sends again", async (_what, answer, code, message) => {
    const t = rig();
    t.answers.push(answer as Answer);
    expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
      success: false,
      manual: true,
      message,
    });
    const [job] = t.jobs();
    expect([
      job.phase,
      job.lastErrorCode,
      job.effects[0].state,
      job.effects[0].lastErrorCode,
    ]).toEqual(["manual_review", code, "ambiguous", code]);
    expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
      success: false,
      manual: true,
      message: REFUND_TEXT.unclear(REF),
    });
    expect(t.ops()).toHaveLength(1);
  });

  it("stops for staff on an effect found in flight", async () => {
    const t = rig();
    t.answers.push(new Error("x"));
    await t.run({ method: "card", card_info: terminal("1") });
    const stuck = t.jobs()[0];
    await t.journal.updateRefundJob(stuck.operationId, (j) => ({
      ...j,
      phase: "terminal_dispatch",
      effects: [{ ...j.effects[0], state: "dispatching" }],
    }));
    expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
      success: false,
      manual: true,
      message: REFUND_TEXT.dispatchUnclear(REF),
    });
    expect(t.jobs()[0]).toMatchObject({
      phase: "manual_review",
      lastErrorCode: "TERMINAL_DISPATCH_OUTCOME_UNKNOWN",
    });
    expect(t.ops()).toHaveLength(1);
  });
});

describe("the back end's answers", () => {
  const fails = (error: string): EdgeReply => ({
    data: null,
    error: { context: new Response(JSON.stringify({ success: false, error }), { status: 409 }) },
  });

  it.each([
    [
      "a plan the back end calls outdated",
      "ORIGIN_PLAN_COUNT_MISMATCH",
      REFUND_TEXT.discarded,
      false,
      null,
    ],
    [
      "a fingerprint mismatch with its detail",
      "REVERSAL_FINGERPRINT_MISMATCH:stored",
      REFUND_TEXT.prepareManual(REF),
      true,
      "manual_review",
    ],
    [
      "an outage",
      "REVERSAL_EDGE_UNAVAILABLE",
      REFUND_TEXT.prepareRetry(REF),
      false,
      "local_prepared",
    ],
  ])("to prepare: %s", async (_what, code, message, manual, phase) => {
    const t = rig();
    t.edge.prepare.push(fails(code));
    expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
      success: false,
      manual,
      message,
    });
    expect(t.jobs()[0]?.phase ?? null).toBe(phase);
    expect(t.terminalCalls).toEqual([]);
  });

  it("to finalize: an outage keeps the reversal and a retry only books it; a final refusal goes to staff", async () => {
    const t = rig();
    t.edge.finalize.push(fails("REVERSAL_EDGE_UNAVAILABLE"));
    expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
      success: false,
      manual: false,
      message: REFUND_TEXT.finalizeRetry(REF),
    });
    expect(t.jobs()[0]).toMatchObject({
      phase: "server_pending",
      lastErrorCode: "REVERSAL_EDGE_UNAVAILABLE",
    });
    t.edge.finalize.push(fails("ORDER_ALREADY_REFUNDED"));
    expect((await t.run({ method: "card", card_info: terminal("1") })).manual).toBe(true);
    expect(t.jobs()[0]).toMatchObject({
      phase: "manual_review",
      lastErrorCode: "ORDER_ALREADY_REFUNDED",
    });
    expect(t.edgeBodies.map((b) => b.phase)).toEqual(["prepare", "finalize", "finalize"]);
    expect(t.ops()).toHaveLength(1);
  });

  it.each([
    ["ORDER_ALREADY_CANCELLED", REFUND_TEXT.orderCancelled],
    ["ORDER_ALREADY_REFUNDED", REFUND_TEXT.orderRefunded],
    ["REVERSAL_OPERATION_IN_PROGRESS:other kiosk", REFUND_TEXT.inProgressElsewhere],
  ])(
    "to prepare of a job that never reached the terminal: %s drops the job and says so",
    async (code, message) => {
      const t = rig();
      t.edge.prepare.push(fails(code));
      expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
        success: false,
        manual: false,
        message,
      });
      expect(t.jobs()).toEqual([]);
      expect(t.terminalCalls).toEqual([]);
    },
  );

  it("to prepare of a job the terminal has seen: a cancelled order still goes to staff", async () => {
    const t = rig();
    t.answers.push(refuse("8001"));
    await t.run({ method: "card", card_info: terminal("1") });
    t.edge.prepare.push(fails("ORDER_ALREADY_CANCELLED"));
    expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
      success: false,
      manual: true,
      message: REFUND_TEXT.prepareManual(REF),
    });
    expect(t.jobs()[0]).toMatchObject({
      phase: "manual_review",
      lastErrorCode: "ORDER_ALREADY_CANCELLED",
    });
  });

  it("checks the operator's proof before each call: expired during the terminal's reversal, finalize is not sent", async () => {
    const t = rig();
    t.answers.push(async () => {
      t.clock = new Date(Date.parse(t.context.operator!.operatorExpiresAt!) + 1);
      return approve("1");
    });
    expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
      success: false,
      manual: false,
      message: REFUND_TEXT.proofExpired(REF),
    });
    expect(t.edgeBodies.map((b) => b.phase)).toEqual(["prepare"]);
    expect(t.jobs()[0]).toMatchObject({
      phase: "server_pending",
      lastErrorCode: "KIOSK_REVERSAL_PROOF_REQUIRED",
    });
    // A new PIN books it without sending the reversal again.
    t.context.operator = { ...t.context.operator!, operatorExpiresAt: "2026-02-03T06:00:00.000Z" };
    expect((await t.run({ method: "card", card_info: terminal("1") })).success).toBe(true);
    expect(t.edgeBodies.map((b) => b.phase)).toEqual(["prepare", "finalize"]);
    expect(t.ops()).toHaveLength(1);
  });

  it("checks the operator's proof before recording a found approval: expired while the terminal was asked", async () => {
    const t = rig();
    const proven = provenLastTransaction();
    t.rpcReply = APPROVAL_RECORDED;
    Object.defineProperty(t, "lastTransaction", {
      get: () => {
        t.clock = new Date(Date.parse(t.context.operator!.operatorExpiresAt!));
        return proven;
      },
    });
    expect((await t.run(LOST_EASY_PAYMENT)).success).toBe(false);
    expect(t.rpcCalls).toEqual([]);
    expect(t.edgeBodies).toEqual([]);
    expect(t.terminalCalls).toEqual([]);
  });
});

describe("a job head office closed", () => {
  const locked = async () => {
    const t = rig();
    t.answers.push(new Error("bridge gone"));
    await t.run({ method: "card", card_info: terminal("1") });
    expect(t.jobs()[0].phase).toBe("manual_review");
    t.edgeBodies.length = 0;
    return t;
  };
  const answer = (error: string): EdgeReply => ({
    data: null,
    error: { context: new Response(JSON.stringify({ success: false, error }), { status: 409 }) },
  });

  it("is released when its own prepare answers that the operation is closed, and nothing is dispatched", async () => {
    const t = await locked();
    t.edge.prepare.push(answer("REVERSAL_OPERATION_FINALIZING"));
    expect(await t.release()).toBe(1);
    expect(t.jobs()).toEqual([]);
    expect(t.edgeBodies).toHaveLength(1);
    expect(t.edgeBodies[0]).toMatchObject({
      phase: "prepare",
      operationId: OPERATION_ID,
      operatorToken: "o".repeat(64),
      originPlan: [{ effectId: "d4:root", sourceApprovalNo: "1" }],
    });
    expect(t.ops()).toHaveLength(1);
  });

  it.each([
    ["still under reconciliation", () => answer("REVERSAL_OPERATION_MANUAL_REVIEW")],
    ["prepared again", () => ({ data: { success: true, prepared: true }, error: null })],
    ["no answer", () => ({ data: null, error: new Error("offline") })],
  ])("stays locked when its prepare answers %s", async (_what, reply) => {
    const t = await locked();
    t.edge.prepare.push(reply());
    expect(await t.release()).toBe(0);
    expect(t.jobs()[0].phase).toBe("manual_review");
    expect(t.edgeBodies).toHaveLength(1);
    expect(t.ops()).toHaveLength(1);
  });

  it.each([
    ["the proof has expired", { operatorExpiresAt: "2026-02-03T04:05:06.000Z" }],
    ["another staff member began it", { staffId: "58fab170-c9fd-408c-a168-0866bfef494e" }],
  ])("is not asked about when %s", async (_what, change) => {
    const t = await locked();
    t.context.operator = { ...t.context.operator!, ...change };
    t.edge.prepare.push(answer("REVERSAL_OPERATION_FINALIZING"));
    expect(await t.release()).toBe(0);
    expect(t.edgeBodies).toEqual([]);
    expect(t.jobs()).toHaveLength(1);
  });
});

describe("cash receipts", () => {
  const withReceipts = {
    method: "card",
    card_info: {
      ...terminal("1"),
      cash_receipts: [
        { approval_no: "C1", transaction_date: "260101", amount: 2000 },
        {
          approval_no: "C2",
          transaction_date: "260101",
          amount: 1000,
          mode: "voluntary",
          purpose: "01",
        },
      ],
    },
  };

  it("asks the customer's number again for a regular receipt, sends its digits, and none for a voluntary one", async () => {
    const t = rig();
    t.identifiers.push({ success: true, identifier: "010-1234-5678" });
    expect((await t.run(withReceipts)).success).toBe(true);
    expect(t.terminalCalls.map((c) => [c.command, ...c.args.slice(0, 1)])).toEqual([
      ["cancelCardPayment", "1"],
      ["requestIdentifierInput", "현금영수증 취소 원번호를 입력해 주세요 (2/3)"],
      ["cancelCashReceipt", "C1"],
      ["cancelCashReceipt", "C2"],
    ]);
    expect(t.terminalCalls[1].args[1]).toBe(60);
    expect(t.terminalCalls[2].args[3]).toEqual({
      reason: "1",
      purpose: "00",
      identifier: "01012345678",
      mode: "regular",
    });
    expect(t.terminalCalls[3].args[3]).toEqual({
      reason: "1",
      purpose: "01",
      identifier: "",
      mode: "voluntary",
    });
  });

  it.each([
    [
      "a masked number",
      { success: true, identifier: "010-****-5678" },
      REFUND_TEXT.identifierInvalid(REF),
    ],
    ["a cancelled entry", { success: false, identifier: null }, REFUND_TEXT.identifierInvalid(REF)],
    ["no entry possible", null, REFUND_TEXT.identifierStart(REF)],
  ])("refuses %s before sending, the receipt still to do", async (_what, identifier, message) => {
    const t = rig();
    if (identifier) t.identifiers.push(identifier);
    expect(await t.run(withReceipts)).toEqual({ success: false, manual: false, message });
    expect(t.jobs()[0].effects.map((e) => e.state)).toEqual(["succeeded", "prepared", "prepared"]);
    expect(t.ops("cancelCashReceipt")).toEqual([]);
  });
});

describe("who may run it and when", () => {
  it.each([
    ["no operator", { operator: null }],
    [
      "an expired proof",
      { operator: { ...rig().context.operator!, operatorExpiresAt: "2026-02-03T04:05:06.000Z" } },
    ],
    ["no device credential", { deviceOrderToken: null }],
  ])("refuses with %s", async (_what, change) => {
    const t = rig();
    Object.assign(t.context, change);
    expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
      success: false,
      manual: true,
      message: REFUND_TEXT.proofRequired,
    });
    expect(t.jobs()).toEqual([]);
  });

  it("runs one refund at a time for the whole page, whichever runner asks", async () => {
    const a = rig();
    const b = rig();
    let release!: () => void;
    a.answers.push(() => new Promise((resolve) => (release = () => resolve(approve("1")))));
    const first = a.run({ method: "card", card_info: terminal("1") });
    await new Promise((r) => setTimeout(r, 0));
    while (a.ops().length === 0) await new Promise((r) => setTimeout(r, 1));
    expect(isRefundRunActive()).toBe(true);
    expect(await b.run({ method: "cash" })).toEqual({
      success: false,
      manual: false,
      message: REFUND_TEXT.busy,
    });
    release();
    expect((await first).success).toBe(true);
    expect(isRefundRunActive()).toBe(false);
    expect((await b.run({ method: "cash" })).success).toBe(true);
  });

  it("leaves a job begun by another staff member to that member", async () => {
    const t = rig();
    t.edge.prepare.push({ data: null, error: new Error("offline") });
    await t.run({ method: "card", card_info: terminal("1") });
    t.context.operator = {
      ...t.context.operator!,
      staffId: "58fab170-c9fd-408c-a168-0866bfef494e",
    };
    expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
      success: false,
      manual: false,
      message: REFUND_TEXT.otherStaff(REF),
    });
    expect(t.edgeBodies).toHaveLength(1);
  });

  it("refuses an order whose card lacks its transaction date before writing anything", async () => {
    const t = rig();
    const outcome = await t.run({
      method: "card",
      card_info: { kicc_terminal: { approval_no: "1", transaction_id: "T" } },
    });
    expect(outcome).toEqual({
      success: false,
      manual: false,
      message: "카드 원승인 정보가 부족하여 자동 D4 취소할 수 없습니다.",
    });
    expect(t.jobs()).toEqual([]);
  });

  it("sends nothing when the journal cannot be written", async () => {
    const t = rig();
    t.failWrites = true;
    expect(await t.run({ method: "card", card_info: terminal("1") })).toEqual({
      success: false,
      manual: true,
      message: REFUND_TEXT.journalWithoutJob,
    });
    expect(t.terminalCalls).toEqual([]);
    expect(t.edgeBodies).toEqual([]);
  });
});

describe("a simple payment whose approval number was lost", () => {
  const lost = LOST_EASY_PAYMENT;
  const proven = provenLastTransaction();

  it("is refunded when the terminal's last transaction proves it and the back end records it", async () => {
    const t = rig();
    t.lastTransaction = proven;
    t.rpcReply = APPROVAL_RECORDED;
    expect((await t.run(lost)).success).toBe(true);
    expect(
      t.rpcCalls.map((c) => [c.name, c.args.p_approval_no, c.args.p_amount, c.args.p_staff_id]),
    ).toEqual([["recover_kicc_terminal_approval", "E1234567", 12500, STAFF_ID]]);
    expect(t.ops()).toEqual([
      { command: "cancelSimplePayment", args: ["E1234567", "TE1", "260101120000", 12500] },
    ]);
  });

  it("is refused for lack of evidence otherwise", async () => {
    const t = rig();
    t.lastTransaction = { ...proven, raw_response: { ...proven.raw_response, RQ01: "D4" } };
    expect((await t.run(lost)).message).toBe(
      "카드 원승인 정보가 부족하여 자동 D4 취소할 수 없습니다.",
    );
    expect(t.rpcCalls).toEqual([]);
  });
});
