// The refund of one order with its terminal reversals, safe across crashes
// and retries: the plan is written to the recovery journal before anything
// is sent, the back end approves it ("prepare"), each reversal is marked as in
// flight before it goes to the terminal, and the back end books the result
// ("finalize"). Whenever the terminal's outcome is unclear the run stops and
// hands the case to staff with its recovery number; it never sends again what
// may have been done.

import {
  ensureAuthSession,
  isSupabaseConfigured,
  randomUuid,
  supabase,
  type BackendClient,
} from "../shell/backendClient";
import type { IdentifierResult, PaymentResponse } from "../shell/commands";
import { withCriticalWork } from "../shell/criticalWork";
import { isNativeShell } from "../shell/native";
import { normalizeCashReceiptIdentifier } from "../shared/cashReceiptIdentifier";
import * as paymentBridge from "../shared/payment/paymentBridge";
import { isUndispatchedRefundJob, refundJournal, type RefundJournal } from "./refundJournal";
import type { RefundOrderView } from "./refundOrderView";
import {
  TERMINAL_DISPATCH_OUTCOME_UNKNOWN,
  type RefundEffect,
  type RefundRecoveryJob,
  type RefundServerRequest,
} from "./refundRecords";
import { isPlainObject, refundRequestFingerprint } from "./wireJson";
import { runRefundExclusively } from "./refundRunGate";
import {
  baseReversalCode,
  buildReversalBody,
  classifyReversalError,
  invokeReversalEdge,
  isFinalFinalizeRefusal,
  KIOSK_REVERSAL_PROOF_REQUIRED,
  orderSettledElsewhere,
  REVERSAL_OPERATION_CLOSED,
  type OrderSettledElsewhereCode,
  type ReversalPhase,
  type ReversalProof,
} from "./reversalEdge";
import {
  findEasyPayApprovalProbe,
  matchLastTransactionApproval,
  planRefundEffects,
} from "./reversalPlan";
import { classifyTerminalAnswer, TERMINAL_TRANSPORT_AMBIGUOUS } from "./terminalAnswer";

/** The staff member who verified a PIN, with the proof the back end issued. */
export interface RefundOperator {
  staffId: string;
  staffName: string;
  role: string;
  operatorToken: string | null;
  operatorExpiresAt: string | null;
  operatorDeviceId: string | null;
}

export interface RefundRunContext {
  storeId: string | null;
  deviceOrderToken: string | null;
  operator: RefundOperator | null;
}

export interface RefundOutcome {
  success: boolean;
  /** The case needs reconciliation by staff; new refunds are locked. */
  manual: boolean;
  message: string;
}

/** The terminal commands a refund uses, as the payment bridge offers them. */
export interface RefundTerminal {
  cancelCardPayment(
    approvalNo: string,
    transactionId: string,
    transactionDate: string,
    amount: number,
  ): Promise<PaymentResponse>;
  cancelSimplePayment(
    approvalNo: string,
    transactionId: string,
    transactionDate: string,
    amount: number,
  ): Promise<PaymentResponse>;
  cancelCashReceipt(
    approvalNo: string,
    transactionDate: string,
    amount: number,
    options: { reason?: string; purpose?: string; identifier?: string; mode?: string },
  ): Promise<PaymentResponse>;
  requestIdentifierInput(prompt: string | undefined, timeoutSec: number): Promise<IdentifierResult>;
  resendLastTransaction(): Promise<PaymentResponse>;
}

export interface ReversalDeps {
  journal: RefundJournal;
  /** The back-end client; null when none is configured. */
  client: Pick<BackendClient, "functions" | "rpc"> | null;
  terminal: RefundTerminal;
  isNative: () => boolean;
  ensureAuthSession: () => Promise<unknown>;
  newOperationId: () => string;
  now: () => Date;
}

export const REFUND_TEXT = {
  proofRequired: "페어링 단말 및 현재 운영자 환불 세션이 필요합니다.",
  busy: "다른 환불이 처리 중입니다.",
  otherStore: "다른 매장의 미완료 환불 원장이 감지되었습니다.",
  discarded: "환불 계획이 최신 결제 원장과 달라 안전하게 폐기했습니다. 다시 시도해 주세요.",
  orderCancelled: "이미 취소된 주문입니다. 단말 취소는 실행하지 않았습니다.",
  orderRefunded: "이미 환불된 주문입니다. 단말 취소는 실행하지 않았습니다.",
  inProgressElsewhere:
    "다른 키오스크에서 이 주문의 환불이 진행 중입니다. 단말 취소는 실행하지 않았습니다.",
  proofExpired: (ref: string) =>
    `운영자 인증이 만료되어 서버 요청을 보내지 않았습니다. PIN 인증 후 같은 복구번호로 다시 시도해 주세요. (복구번호 ${ref})`,
  journalWithoutJob:
    "환불 복구 원장이 손상되었거나 저장할 수 없어 단말 취소를 실행하지 않았습니다.",
  completed: (orderNumber: string) => `${orderNumber} 환불이 완료되었습니다.`,
  otherStaff: (ref: string) =>
    `이 환불을 시작한 동일 직원의 PIN으로 다시 인증해 주세요. (복구번호 ${ref})`,
  unclear: (ref: string) => `단말 결과가 불명확합니다. 자동 재시도하지 마세요. (복구번호 ${ref})`,
  prepareManual: (ref: string) =>
    `원거래 취소 계획과 서버 결제 원장이 일치하지 않아 단말 전송을 차단했습니다. 관리자 대사가 필요합니다. (복구번호 ${ref})`,
  prepareRetry: (ref: string) =>
    `서버 준비 확인이 지연 중입니다. 단말 취소는 실행하지 않았습니다. 안전하게 다시 시도할 수 있습니다. (복구번호 ${ref})`,
  pending: (ref: string) => `환불 후속 처리가 대기 중입니다. (복구번호 ${ref})`,
  finalizeManual: (ref: string) =>
    `서버/단말 상태를 자동 확정할 수 없습니다. 관리자 대사가 필요합니다. (복구번호 ${ref})`,
  finalizeRetry: (ref: string) =>
    `단말 취소는 완료됐으며 서버 반영만 재시도할 수 있습니다. (복구번호 ${ref})`,
  journalWithJob: (ref: string) =>
    `환불 복구 원장을 안전하게 갱신할 수 없습니다. 자동 재시도하지 마세요. (복구번호 ${ref})`,
  dispatchUnclear: (ref: string) =>
    `단말 결과가 불명확합니다. 자동 재전송하지 마세요. (복구번호 ${ref})`,
  identifierPrompt: (i: number, n: number) => `현금영수증 취소 원번호를 입력해 주세요 (${i}/${n})`,
  identifierStart: (ref: string) =>
    `현금영수증 원번호 입력을 시작하지 못했습니다. 단말 취소는 실행하지 않았습니다. (복구번호 ${ref})`,
  identifierInvalid: (ref: string) =>
    `현금영수증 원번호 입력이 취소되었거나 유효하지 않습니다. 마스킹 번호는 사용할 수 없으며 단말 취소는 실행하지 않았습니다. (복구번호 ${ref})`,
  transportUnclear: (ref: string) =>
    `단말 통신 결과가 불명확합니다. 단말 거래내역을 확인하세요. (복구번호 ${ref})`,
  refused: (code: string, ref: string) =>
    `단말이 취소를 거절했습니다(${code}). 원인을 확인한 뒤 같은 복구번호로 재시도하세요. (복구번호 ${ref})`,
  refusedUnclear: (ref: string) =>
    `단말 결과가 불명확하여 자동 재시도를 차단했습니다. (복구번호 ${ref})`,
  evidenceMissing: (ref: string) =>
    `단말 성공 근거가 누락되어 수동 대사가 필요합니다. (복구번호 ${ref})`,
} as const;

export const IDENTIFIER_TIMEOUT_SEC = 60;

const SETTLED_ELSEWHERE_TEXT: Record<OrderSettledElsewhereCode, string> = {
  ORDER_ALREADY_CANCELLED: REFUND_TEXT.orderCancelled,
  ORDER_ALREADY_REFUNDED: REFUND_TEXT.orderRefunded,
  REVERSAL_OPERATION_IN_PROGRESS: REFUND_TEXT.inProgressElsewhere,
};

const fail = (message: string, manual = false): RefundOutcome => ({
  success: false,
  manual,
  message,
});

/** Whether the operator's proof is whole and has not expired. */
export function isOperatorCurrent(operator: RefundOperator | null, now: Date): boolean {
  if (!operator?.operatorToken || !operator.operatorDeviceId || !operator.operatorExpiresAt) {
    return false;
  }
  const expires = Date.parse(operator.operatorExpiresAt);
  return Number.isFinite(expires) && expires > now.getTime();
}

/** The proof a staff action carries, when the device and the operator have theirs. */
export function operatorProof(
  operator: RefundOperator | null,
  deviceOrderToken: string | null,
  now: Date,
): ReversalProof | null {
  if (!deviceOrderToken || !operator || !isOperatorCurrent(operator, now)) return null;
  return {
    deviceOrderToken,
    operatorToken: operator.operatorToken!,
    deviceId: operator.operatorDeviceId!,
  };
}

function withoutLastError<T extends { lastErrorCode?: string }>(value: T): T {
  const copy = { ...value };
  delete copy.lastErrorCode;
  return copy;
}

/** The job with one effect changed and the job's own fields set. */
function withEffect(
  job: RefundRecoveryJob,
  effectId: string,
  change: (effect: RefundEffect) => RefundEffect,
  fields: Partial<RefundRecoveryJob>,
): RefundRecoveryJob {
  return {
    ...job,
    ...fields,
    effects: job.effects.map((e) => (e.id === effectId ? change(e) : e)),
  };
}

/** Ends a run early with its outcome; anything else thrown is a failure of the records. */
class RunStop {
  constructor(readonly outcome: RefundOutcome) {}
}

/**
 * Calls "kicc-cancel" with the operator's proof as it stands now: a proof that
 * expired during the run (a reversal or a PIN-pad entry can take minutes) is
 * not sent, and the call answers KIOSK_REVERSAL_PROOF_REQUIRED.
 */
function callReversalEdge(
  client: ReversalDeps["client"],
  job: RefundRecoveryJob,
  phase: ReversalPhase,
  context: RefundRunContext,
  now: Date,
) {
  const proof = operatorProof(context.operator, context.deviceOrderToken, now);
  return invokeReversalEdge(client, proof ? buildReversalBody(job, phase, proof) : null);
}

const proofExpired = (code: string | null) => code === KIOSK_REVERSAL_PROOF_REQUIRED;

export function createReversalRunner(deps: ReversalDeps) {
  const { journal, terminal } = deps;
  const stamp = () => deps.now().toISOString();
  const edge = (job: RefundRecoveryJob, phase: ReversalPhase, context: RefundRunContext) =>
    callReversalEdge(deps.client, job, phase, context, deps.now());

  async function recoverEasyPayApproval(
    order: RefundOrderView,
    storeId: string,
    context: RefundRunContext,
    operator: RefundOperator,
  ): Promise<RefundOrderView> {
    const probe = findEasyPayApprovalProbe(order);
    if (!deps.client || !probe) return order;
    try {
      const approvalNo = matchLastTransactionApproval(
        await terminal.resendLastTransaction(),
        probe,
      );
      if (!approvalNo) return order;
      await deps.ensureAuthSession();
      const proof = operatorProof(context.operator, context.deviceOrderToken, deps.now());
      if (!proof) return order;
      const { data, error } = await deps.client.rpc("recover_kicc_terminal_approval", {
        p_store_id: storeId,
        p_order_id: order.id,
        p_device_order_token: proof.deviceOrderToken,
        p_operator_token: proof.operatorToken,
        p_device_id: proof.deviceId,
        p_staff_id: operator.staffId,
        p_device_type: "kiosk",
        p_approval_no: approvalNo,
        p_transaction_id: probe.transactionId,
        p_transaction_date: probe.transactionDate,
        p_amount: probe.amount,
      });
      const recovered = isPlainObject(data) && data.ok === true ? data.kicc_terminal : null;
      if (
        error ||
        !isPlainObject(recovered) ||
        recovered.approval_no !== approvalNo ||
        recovered.transaction_id !== probe.transactionId ||
        recovered.transaction_date !== probe.transactionDate ||
        recovered.payment_method !== "easy" ||
        recovered.evidence_status !== "complete"
      ) {
        return order;
      }
      const before = isPlainObject(order.cardInfo.kicc_terminal)
        ? order.cardInfo.kicc_terminal
        : {};
      return {
        ...order,
        cardInfo: { ...order.cardInfo, kicc_terminal: { ...before, ...recovered } },
      };
    } catch (error) {
      console.warn("[Kiosk Refund] simple-pay approval recovery failed:", error);
      return order;
    }
  }

  async function prepare(
    job: RefundRecoveryJob,
    context: RefundRunContext,
  ): Promise<RefundRecoveryJob> {
    const ref = job.operationRef;
    const { reply, code } = await edge(job, "prepare", context);
    if (code === null && reply?.success === true && reply.prepared === true) {
      return journal.updateRefundJob(job.operationId, (j) => ({ ...j, phase: "server_prepared" }));
    }
    if (proofExpired(code)) throw new RunStop(fail(REFUND_TEXT.proofExpired(ref)));
    const kind = classifyReversalError(code);
    if (kind === "retry") throw new RunStop(fail(REFUND_TEXT.prepareRetry(ref)));
    if (kind === "discard" && isUndispatchedRefundJob(job)) {
      await journal.discardUndispatchedRefundJob(job.operationId);
      throw new RunStop(fail(REFUND_TEXT.discarded));
    }
    // The order was settled outside this job before the terminal heard of it:
    // nothing of it needs reconciling here, so it does not lock the kiosk.
    const settled = orderSettledElsewhere(code);
    if (settled && isUndispatchedRefundJob(job)) {
      await journal.discardUndispatchedRefundJob(job.operationId);
      throw new RunStop(fail(SETTLED_ELSEWHERE_TEXT[settled]));
    }
    await journal.updateRefundJob(job.operationId, (j) => ({
      ...j,
      phase: "manual_review",
      lastErrorCode: code ?? "REVERSAL_PREPARE_REJECTED",
    }));
    throw new RunStop(fail(REFUND_TEXT.prepareManual(ref), true));
  }

  async function send(effect: RefundEffect, identifier: string): Promise<PaymentResponse> {
    if (effect.card) {
      const { approvalNo, transactionId, transactionDate, amount } = effect.card;
      return effect.card.paymentMethod === "easy"
        ? terminal.cancelSimplePayment(approvalNo, transactionId, transactionDate, amount)
        : terminal.cancelCardPayment(approvalNo, transactionId, transactionDate, amount);
    }
    const cash = effect.cash!;
    return terminal.cancelCashReceipt(cash.approvalNo, cash.transactionDate, cash.amount, {
      reason: cash.reason,
      purpose: cash.purpose,
      identifier,
      mode: cash.mode,
    });
  }

  /** The identifier a regular cash receipt is cancelled with, typed again on the keypad. */
  async function identifierFor(
    effect: RefundEffect,
    position: number,
    count: number,
    ref: string,
  ): Promise<string> {
    if (effect.kind !== "cash_receipt_cancel" || effect.cash?.mode !== "regular") return "";
    let answer: IdentifierResult;
    try {
      answer = await terminal.requestIdentifierInput(
        REFUND_TEXT.identifierPrompt(position, count),
        IDENTIFIER_TIMEOUT_SEC,
      );
    } catch {
      throw new RunStop(fail(REFUND_TEXT.identifierStart(ref)));
    }
    const digits =
      answer?.success === true ? normalizeCashReceiptIdentifier(answer.identifier) : null;
    if (!digits) throw new RunStop(fail(REFUND_TEXT.identifierInvalid(ref)));
    return digits;
  }

  /** Sends one effect, marked in flight first, and records what the terminal answered. */
  async function dispatchOne(
    job: RefundRecoveryJob,
    effect: RefundEffect,
    identifier: string,
  ): Promise<RefundRecoveryJob> {
    const ref = job.operationRef;
    const settle = (
      change: (e: RefundEffect) => RefundEffect,
      fields: Partial<RefundRecoveryJob>,
    ) => journal.updateRefundJob(job.operationId, (j) => withEffect(j, effect.id, change, fields));
    const unclear = async (code: string, message: string) => {
      await settle((e) => ({ ...e, state: "ambiguous", lastErrorCode: code }), {
        phase: "manual_review",
        lastErrorCode: code,
      });
      throw new RunStop(fail(message, true));
    };

    const release = journal.holdLiveDispatch(job.operationId, effect.id);
    try {
      const startedAt = stamp();
      await journal.updateRefundJob(job.operationId, (j) =>
        withoutLastError(
          withEffect(
            j,
            effect.id,
            (e) =>
              withoutLastError({
                ...e,
                state: "dispatching",
                attempts: e.attempts + 1,
                dispatchStartedAt: startedAt,
              }),
            { phase: "terminal_dispatch" },
          ),
        ),
      );
      let reply: PaymentResponse;
      try {
        reply = await send(effect, identifier);
      } catch {
        return await unclear(TERMINAL_TRANSPORT_AMBIGUOUS, REFUND_TEXT.transportUnclear(ref));
      }
      const answer = classifyTerminalAnswer(reply);
      switch (answer.kind) {
        case "refused":
          await settle((e) => ({ ...e, state: "rejected", lastErrorCode: answer.code }), {
            phase: "server_prepared",
            lastErrorCode: answer.code,
          });
          throw new RunStop(fail(REFUND_TEXT.refused(answer.code, ref)));
        case "unclear":
          return await unclear(answer.code, REFUND_TEXT.refusedUnclear(ref));
        case "evidence_missing":
          return await unclear(answer.code, REFUND_TEXT.evidenceMissing(ref));
        case "succeeded": {
          const succeededAt = stamp();
          return await settle(
            (e) =>
              withoutLastError({
                ...e,
                state: "succeeded",
                evidence: answer.evidence,
                succeededAt,
              }),
            {},
          );
        }
      }
    } finally {
      release();
    }
  }

  async function dispatch(job: RefundRecoveryJob): Promise<RefundRecoveryJob> {
    const ref = job.operationRef;
    const count = job.effects.length;
    let current = job;
    for (let i = 0; i < count; i += 1) {
      const effect = current.effects[i];
      if (effect.state === "succeeded") continue;
      if (effect.state === "dispatching" || effect.state === "ambiguous") {
        await journal.updateRefundJob(job.operationId, (j) => ({
          ...j,
          phase: "manual_review",
          lastErrorCode: TERMINAL_DISPATCH_OUTCOME_UNKNOWN,
        }));
        throw new RunStop(fail(REFUND_TEXT.dispatchUnclear(ref), true));
      }
      const identifier = await identifierFor(effect, i + 1, count, ref);
      current = await dispatchOne(current, effect, identifier);
    }
    return journal.updateRefundJob(job.operationId, (j) =>
      withoutLastError({ ...j, phase: "server_pending" }),
    );
  }

  async function finalize(
    job: RefundRecoveryJob,
    context: RefundRunContext,
    orderNumber: string,
  ): Promise<RefundOutcome> {
    const ref = job.operationRef;
    const { reply, code } = await edge(job, "finalize", context);
    if (code !== null || reply?.success !== true) {
      const kept = code ?? "REVERSAL_FINALIZE_UNAVAILABLE";
      const final = isFinalFinalizeRefusal(code);
      await journal.updateRefundJob(job.operationId, (j) => ({
        ...j,
        ...(final ? { phase: "manual_review" as const } : {}),
        lastErrorCode: kept,
      }));
      if (final) return fail(REFUND_TEXT.finalizeManual(ref), true);
      return fail(
        proofExpired(code) ? REFUND_TEXT.proofExpired(ref) : REFUND_TEXT.finalizeRetry(ref),
      );
    }
    await journal.updateRefundJob(job.operationId, (j) =>
      withoutLastError({ ...j, phase: "server_completed" }),
    );
    await journal.deleteCompletedRefundJob(job.operationId);
    return { success: true, manual: false, message: REFUND_TEXT.completed(orderNumber) };
  }

  async function createJob(
    order: RefundOrderView,
    request: RefundServerRequest,
    storeId: string,
    context: RefundRunContext,
    operator: RefundOperator,
  ): Promise<RefundRecoveryJob> {
    const recovered = await recoverEasyPayApproval(order, storeId, context, operator);
    const plan = planRefundEffects(recovered, deps.isNative());
    if ("refusal" in plan) throw new RunStop(fail(plan.refusal));
    return journal.createRefundJob({
      operationId: deps.newOperationId(),
      orderId: order.id,
      storeId,
      requestFingerprint: await refundRequestFingerprint(request),
      serverRequest: request,
      phase: "local_prepared",
      effects: plan.effects,
    });
  }

  async function runLocked(
    order: RefundOrderView,
    request: RefundServerRequest,
    storeId: string,
    context: RefundRunContext,
    operator: RefundOperator,
  ): Promise<RefundOutcome> {
    let job: RefundRecoveryJob | null = null;
    try {
      job = (await journal.listRefundJobs()).find((j) => j.orderId === order.id) ?? null;
      if (job && job.storeId !== storeId) return fail(REFUND_TEXT.otherStore, true);
      if (!job) job = await createJob(order, request, storeId, context, operator);
      const ref = job.operationRef;
      if (job.serverRequest.staffId !== operator.staffId) return fail(REFUND_TEXT.otherStaff(ref));
      if (job.phase === "server_completed") {
        await journal.deleteCompletedRefundJob(job.operationId);
        return { success: true, manual: false, message: REFUND_TEXT.completed(order.orderNumber) };
      }
      if (job.phase === "manual_review" || job.effects.some((e) => e.state === "ambiguous")) {
        return fail(REFUND_TEXT.unclear(ref), true);
      }
      if (job.phase === "local_prepared" || job.phase === "server_prepared") {
        job = await prepare(job, context);
      }
      if (job.phase === "server_prepared" || job.phase === "terminal_dispatch") {
        job = await dispatch(job);
      }
      if (job.phase !== "server_pending") return fail(REFUND_TEXT.pending(ref));
      return await finalize(job, context, order.orderNumber);
    } catch (error) {
      if (error instanceof RunStop) return error.outcome;
      console.error("[Kiosk Refund] refund journal failure:", error);
      return fail(
        job ? REFUND_TEXT.journalWithJob(job.operationRef) : REFUND_TEXT.journalWithoutJob,
        true,
      );
    }
  }

  /** Refunds the order with the request; one run at a time for the whole page. */
  return async function runRefundReversal(
    order: RefundOrderView,
    request: RefundServerRequest,
    context: RefundRunContext,
  ): Promise<RefundOutcome> {
    const proof = operatorProof(context.operator, context.deviceOrderToken, deps.now());
    const { storeId, operator } = context;
    if (!storeId || !proof || !operator) return fail(REFUND_TEXT.proofRequired, true);
    // The proof is checked again before each server call: it may expire while
    // the terminal or the customer's PIN pad holds the run.
    return runRefundExclusively(
      () =>
        withCriticalWork("payment", () => runLocked(order, request, storeId, context, operator)),
      fail(REFUND_TEXT.busy),
    );
  };
}

export type ClosedJobReleaseDeps = Pick<ReversalDeps, "journal" | "client" | "now">;

/**
 * Releases the jobs left for staff whose operation head office has closed:
 * each job's own "prepare" is sent again only to read its answer, and only
 * "REVERSAL_OPERATION_FINALIZING" (the back end holds the operation finalised
 * or voided) removes the job. Any other answer, or none, keeps it; nothing is
 * ever sent to the terminal. A job begun by another staff member is left to
 * that member, whose proof the back end asks for. Answers how many it removed.
 */
export function createClosedJobRelease(deps: ClosedJobReleaseDeps) {
  return async function releaseClosedRefundJobs(context: RefundRunContext): Promise<number> {
    const released = await runRefundExclusively(async () => {
      let count = 0;
      const jobs = await deps.journal.listRefundJobs();
      for (const job of jobs) {
        if (job.phase !== "manual_review" || job.storeId !== context.storeId) continue;
        if (job.serverRequest.staffId !== context.operator?.staffId) continue;
        if (!operatorProof(context.operator, context.deviceOrderToken, deps.now())) break;
        const { code } = await callReversalEdge(deps.client, job, "prepare", context, deps.now());
        if (baseReversalCode(code) !== REVERSAL_OPERATION_CLOSED) continue;
        await deps.journal.releaseClosedRefundJob(job.operationId);
        count += 1;
      }
      return count;
    }, 0);
    return released;
  };
}

export type ReleaseClosedRefundJobs = ReturnType<typeof createClosedJobRelease>;

export type RunRefundReversal = ReturnType<typeof createReversalRunner>;

/** The page's refund run, on the page's journal, back-end client and terminal. */
export const runRefundReversal: RunRefundReversal = createReversalRunner({
  journal: refundJournal,
  client: isSupabaseConfigured() ? supabase : null,
  terminal: paymentBridge,
  isNative: isNativeShell,
  ensureAuthSession: () => ensureAuthSession(),
  newOperationId: randomUuid,
  now: () => new Date(),
});

/** The page's release of jobs head office has closed, on the page's journal and client. */
export const releaseClosedRefundJobs: ReleaseClosedRefundJobs = createClosedJobRelease({
  journal: refundJournal,
  client: isSupabaseConfigured() ? supabase : null,
  now: () => new Date(),
});
