// From a charge about to be sent to a committed order: the purchase record
// before the charge, the commit of a confirmed approval, the automatic cancel
// at the terminal when the order cannot be made, and the hand-over to the
// completion screen. Only the dispatch in progress may create an order, and an
// approval is never committed or cancelled twice.

import type { PaymentResponse } from "../../shell/commands";
import { errorText } from "../../shell/errorText";
import { fingerprintCollatedJson } from "../../shared/payment/collatedJson";
import {
  failureReasonSuffix,
  orderCreateFailureState,
} from "../../shared/payment/orderFailureText";
import { hasConfirmedTerminalApproval } from "../../shared/payment/terminalCheckout";
import { buildCashReceiptDetailLines } from "../../shared/receiptDetailLines";
import { RECEIPT_SNAPSHOT_KEY } from "../../shared/receiptSnapshot";
import type { CheckoutOrderRequest, CheckoutOrderResult } from "../checkoutTypes";
import { CHECKOUT_TEXTS } from "../preflightTexts";
import { approvalKey } from "../stages";
import type { CheckoutSession } from "./CheckoutSession";
import { runGroupRedemptions } from "./groupRedemptions";
import {
  buildOrderRequest,
  missingEvidenceFields,
  payloadWithApproval,
  purchaseApproval,
} from "./orderRequest";
import { NEW_SALE_RELEASE_REASON } from "../../shared/payment/terminalCheckedRelease";
import type { TerminalMethod } from "./types";

export const ORDER_CREATE_FAILED = "주문 생성 실패";

const filled = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

/** Whether an approval can be told apart from others (a simple payment may lack both). */
function isKeyed(r: PaymentResponse, easy: boolean): boolean {
  return !easy || filled(r.approval_no) || filled(r.transaction_id);
}

/** Awaited by the card dialog right before it charges: the purchase record "dispatching". */
export async function beginCardPurchaseRecord(s: CheckoutSession, amount: number): Promise<void> {
  const { deps } = s;
  await deps.purchase.releaseStale(NEW_SALE_RELEASE_REASON);
  s.purchase = null;
  const check = deps.voucher.checkRedemption();
  if (!check.ok) throw new Error("PURCHASE_WAL_INTENT_INVALID");
  const sale = s.current;
  const clientOrderId = deps.uuid();
  const request = buildOrderRequest({
    sale,
    paymentMethod: sale.method,
    total: amount,
    clientOrderId,
    voucherCardInfo: deps.voucher.cardInfoPart(),
    redemption: check.value,
  });
  try {
    s.purchase = await deps.purchase.begin({
      clientOrderId,
      fingerprint: fingerprintCollatedJson({
        paymentSnapshotKey: sale.snapshotKey,
        terminalMethod: "card",
        terminalAmount: amount,
      }),
      method: "card",
      amount,
      commitPayload: request as unknown as Record<string, unknown>,
    });
  } catch (error) {
    throw new Error(`PURCHASE_WAL_WRITE_FAILED:${errorText(error, { otherwise: "string" })}`);
  }
}

/** A definite decline: the record goes to manual review and is cleared. */
export async function definiteRejection(s: CheckoutSession, cause: string): Promise<void> {
  const record = s.purchase;
  if (!record) return;
  let moved;
  try {
    moved = await s.deps.purchase.update(record, {
      state: "manual_review",
      reason: `TERMINAL_CANCELLATION_STARTED:${cause}`,
    });
    s.purchase = moved;
  } catch {
    s.blockPayment("거절된 결제의 복구 기록을 격리하지 못했습니다. 직원을 호출해 주세요.");
    return;
  }
  try {
    await s.deps.purchase.clear(moved);
    s.purchase = null;
  } catch (error) {
    s.deps.log("[Kiosk] purchase WAL clear failed", error);
    s.blockPayment("거절된 결제의 복구 기록을 정리하지 못했습니다. 직원을 호출해 주세요.");
  }
}

export interface CancelOutcome {
  ok: boolean;
  text: string;
}

/** Cancels an approval at the terminal (card or simple-pay command by `method`). */
export async function cancelAtTerminal(
  s: CheckoutSession,
  r: PaymentResponse,
  method: TerminalMethod,
  amount: number,
  label: string,
): Promise<CancelOutcome> {
  const { deps } = s;
  const key = approvalKey(r, amount);
  if (s.settled.has(key)) return { ok: true, text: "이미 정리된 단말 승인입니다." };
  if (s.purchase) {
    try {
      s.purchase = await deps.purchase.update(s.purchase, {
        state: "manual_review",
        reason: `TERMINAL_CANCELLATION_STARTED:${label}`,
      });
    } catch (error) {
      deps.log("[Kiosk] purchase WAL cancellation quarantine failed", error);
      return { ok: false, text: `${label}: 단말 취소 전 결제 복구 기록을 격리하지 못했습니다.` };
    }
  }
  const [no, id, date] = [r.approval_no, r.transaction_id, r.transaction_date].map((v) =>
    filled(v) ? v.trim() : "",
  );
  if (!no || !id || !date)
    return { ok: false, text: `${label}: 자동 취소에 필요한 단말 승인 정보가 부족합니다.` };
  try {
    const cancel = method === "easy" ? deps.terminal.cancelSimple : deps.terminal.cancelCard;
    const answer = await cancel(no, id, date, amount);
    if (!answer.success)
      return {
        ok: false,
        text: `${label}: 단말 자동 취소가 실패했습니다 (${answer.message || "원인 미확인"}).`,
      };
  } catch (error) {
    return {
      ok: false,
      text: `${label}: 단말 취소 통신 오류가 발생했습니다 (${errorText(error, { otherwise: "string" })}).`,
    };
  }
  s.settled.add(key);
  if (s.lastCardApproval?.result === r) s.lastCardApproval = null;
  return { ok: true, text: `${label}: 결제를 자동 취소했습니다.` };
}

/**
 * An easy payment's failure after approval: the approval stays for head office,
 * the customer goes on. `clientOrderId` names an order the commit may have made:
 * for a simple payment this event is the only link between the two.
 */
export async function warnSimplePay(
  s: CheckoutSession,
  text: string,
  clientOrderId: string | null = s.purchase?.clientOrderId ?? s.ambiguousClientOrderId,
): Promise<void> {
  const sale = s.current;
  await s.deps.recordIncident(
    "order_not_confirmed",
    sale.amounts.amountToPay,
    "easy",
    s.lastResponse,
    null,
    null,
    { clientOrderId },
  );
  s.deps.log("[Kiosk] non-blocking simple-payment warning", text);
  s.lastCardApproval = null;
  s.clearPaymentBlock();
  s.showError(text);
  s.closePaymentDialogs();
  // This dispatch can make no order any more: the screen is the customer's again.
  s.endDispatch();
  s.releaseUiUnlessDispatching();
}

/** createKioskOrder, with a throw taken as an outcome we cannot tell (the order may exist). */
export async function createOrder(
  s: CheckoutSession,
  request: CheckoutOrderRequest,
): Promise<CheckoutOrderResult> {
  try {
    return await s.deps.createOrder(request);
  } catch (error) {
    s.deps.log("[Kiosk] createKioskOrder threw", error);
    return {
      success: false,
      commitAmbiguous: true,
      clientOrderId: request.clientOrderId,
      error: errorText(error, { otherwise: "string" }),
    };
  }
}

export function ambiguousCommitText(clientOrderId: string | null | undefined): string {
  return `주문 저장 응답이 끊겨 커밋 여부를 확인할 수 없습니다 (대사키: ${clientOrderId || "확인 불가"}). 카드·현금·선결제·기프티콘을 자동 취소하거나 다시 결제하지 말고 주문내역을 대조해 주세요.`;
}

export interface HandOver {
  result: CheckoutOrderResult;
  request: CheckoutOrderRequest;
  paymentMethod: string;
  totalAmount: number;
  paymentResult?: PaymentResponse;
  memberPhone: string | null;
}

/** The order exists: its group codes are recorded and the completion screen takes over. */
export function handOverToCompletion(s: CheckoutSession, h: HandOver): void {
  const sale = s.current;
  runGroupRedemptions(s, h.result.orderId ?? null, h.request.discountGroupRedemption);
  const cardInfo = h.request.cardInfo ?? {};
  s.deps.navigate("/complete", {
    orderNumber: h.result.orderNumber ?? "",
    totalAmount: h.totalAmount,
    memberPhone: h.memberPhone,
    stamp: h.result.stamp,
    paymentMethod: h.paymentMethod,
    ...(h.paymentResult
      ? { paymentResult: h.paymentResult, b2bReconciliationRequired: false }
      : {}),
    receiptSnapshot: cardInfo[RECEIPT_SNAPSHOT_KEY] ?? sale.amounts.receiptSnapshot,
    cashReceiptDetailLines: buildCashReceiptDetailLines(cardInfo, sale.amounts.voucherUsed),
  });
}

async function refuseUnconfirmed(
  s: CheckoutSession,
  r: PaymentResponse,
  method: TerminalMethod,
  amount: number,
  reason: string,
): Promise<void> {
  await s.deps.recordIncident("approval_rejected_at_commit", amount, method, r);
  s.blockPayment(reason);
}

async function clearRecordAfterCancel(s: CheckoutSession, failureText: string): Promise<boolean> {
  const record = s.purchase;
  if (!record) return true;
  try {
    await s.deps.purchase.clear(record);
    s.purchase = null;
    return true;
  } catch (error) {
    s.deps.log("[Kiosk] purchase WAL clear failed", error);
    s.blockPayment(failureText);
    return false;
  }
}

/** The card dialog is done with this dispatch: the customer may pay again. */
function closeCardAndEndDispatch(s: CheckoutSession): void {
  s.endDispatch();
  s.update({ cardOpen: false });
}

async function redemptionMismatch(
  s: CheckoutSession,
  r: PaymentResponse,
  method: TerminalMethod,
  amount: number,
  easy: boolean,
  checkText: string,
): Promise<void> {
  const cancel = await cancelAtTerminal(s, r, method, amount, ORDER_CREATE_FAILED);
  const compensated = await s.deps.voucher.compensate();
  if (easy) {
    await warnSimplePay(s, `${checkText} ${cancel.text} 다른 결제수단을 선택해 주세요.`);
  } else if (cancel.ok && compensated) {
    if (
      !(await clearRecordAfterCancel(
        s,
        "자동 취소된 결제의 복구 기록을 정리하지 못했습니다. 직원을 호출해 주세요.",
      ))
    )
      return;
    s.deps.log("[Kiosk] gifticon pre-redemption meta mismatch");
    s.showError(
      `기프티콘 적용 정보가 바뀌어 주문을 진행하지 않았습니다. 다시 시도해 주세요. ${cancel.text}`,
    );
    closeCardAndEndDispatch(s);
  } else {
    s.blockForSideEffects(
      `${checkText} ${cancel.text}${compensated ? "" : " 기프티콘 보상도 완료되지 않았습니다."}`,
    );
  }
}

async function commitFailed(
  s: CheckoutSession,
  r: PaymentResponse,
  method: TerminalMethod,
  amount: number,
  easy: boolean,
  result: CheckoutOrderResult,
  request: CheckoutOrderRequest,
): Promise<void> {
  const { deps } = s;
  const error = result.error || ORDER_CREATE_FAILED;
  deps.log("[Kiosk] order creation failed after payment approval", error);
  const ids = { clientOrderId: result.clientOrderId ?? request.clientOrderId ?? null };
  await deps.recordIncident(
    orderCreateFailureState("failed", error),
    amount,
    method,
    r,
    null,
    null,
    ids,
  );
  const cancel = await cancelAtTerminal(s, r, method, amount, ORDER_CREATE_FAILED);
  await deps.recordIncident(
    orderCreateFailureState(cancel.ok ? "auto_cancelled" : "auto_cancel_failed", error),
    amount,
    method,
    r,
    null,
    null,
    ids,
  );
  const compensated = await deps.voucher.compensate();
  if (easy) {
    await warnSimplePay(
      s,
      cancel.ok && compensated
        ? `${error} ${cancel.text}`
        : `${error} 자동 취소 완료 여부를 KICC 로그에 남겼습니다. 처음 화면으로 돌아갈 수 있습니다.`,
    );
    return;
  }
  if (!cancel.ok || !compensated) {
    s.blockForSideEffects(cancel.text);
    return;
  }
  if (
    !(await clearRecordAfterCancel(
      s,
      "단말 자동 취소 후 결제 복구 기록을 정리하지 못했습니다. 직원을 호출해 주세요.",
    ))
  )
    return;
  s.showError(`${cancel.text}${failureReasonSuffix(error)}`);
  closeCardAndEndDispatch(s);
}

/** Moves the card's purchase record to "approved" with the approval; false when it blocked. */
async function recordApproval(s: CheckoutSession, r: PaymentResponse): Promise<boolean> {
  const record = s.purchase;
  const payload = record?.commitPayload;
  if (!record || !payload) {
    s.blockPayment("결제 승인은 받았지만 복구 주문 정보를 저장하지 못했습니다.");
    return false;
  }
  try {
    s.purchase = await s.deps.purchase.update(record, {
      state: "approved",
      approval: purchaseApproval(r),
      commitPayload: payloadWithApproval(payload, r, record.clientOrderId),
    });
    return true;
  } catch (error) {
    s.blockPayment(`결제 승인 복구 기록 저장 실패: ${errorText(error, { otherwise: "string" })}`);
    return false;
  }
}

/** The request stored in the purchase record, after moving the record to "committing". */
async function committingPayload(s: CheckoutSession): Promise<CheckoutOrderRequest> {
  const record = s.purchase!;
  const payload = record.commitPayload as Record<string, unknown>;
  try {
    s.purchase = await s.deps.purchase.update(record, {
      state: "committing",
      commitPayload: payload,
    });
  } catch (error) {
    // The record stays "approved" with the same payload: a restart still finds the order's identity.
    s.deps.log("[Kiosk] purchase WAL committing state not written", error);
  }
  return payload as unknown as CheckoutOrderRequest;
}

/** A confirmed approval of dispatch `n` for `amount`, charged with terminal method `method`. */
export async function commitAfterApproval(
  s: CheckoutSession,
  r: PaymentResponse,
  n: number | null,
  amount: number,
  method: TerminalMethod,
): Promise<void> {
  const { deps } = s;
  const sale = s.current;
  const easy = sale.method === "easy";
  if (!s.dispatch.isCurrent(n)) {
    await deps.recordIncident("detached_approval", amount, method, r);
    return;
  }
  s.lastResponse = r;
  if (!hasConfirmedTerminalApproval(r, amount))
    return refuseUnconfirmed(
      s,
      r,
      method,
      amount,
      "결제 승인을 확인하지 못해 주문을 접수하지 않았습니다.",
    );
  if (amount !== sale.amounts.amountToPay)
    return refuseUnconfirmed(
      s,
      r,
      method,
      amount,
      "결제금액이 변경되어 주문을 접수하지 않았습니다.",
    );
  const key = approvalKey(r, amount);
  if (isKeyed(r, easy) && s.settled.has(key)) return;
  if (s.flags.commit) return;
  s.flags.commit = true;
  s.update({ uiLocked: true });
  try {
    if (s.isBlocked()) {
      if (easy) await warnSimplePay(s, s.currentBlockText() ?? CHECKOUT_TEXTS.keepRecordWarning);
      else s.showError(s.currentBlockText() ?? CHECKOUT_TEXTS.approvalCheckNeeded);
      return;
    }
    if (!easy) s.lastCardApproval = { result: r, method, amount };

    const missing = missingEvidenceFields(r);
    if (missing.length > 0) {
      deps.log("[Kiosk] incomplete payment terminal response — refusing order creation");
      await deps.voucher.compensate();
      if (easy)
        await warnSimplePay(
          s,
          `단말 승인 증빙이 불완전해 주문을 확정하지 않았습니다(${missing.join("/")}). 처음 화면으로 돌아갈 수 있습니다.`,
        );
      else
        s.blockForSideEffects(
          missing.includes("approval_no")
            ? "결제 승인번호가 확인되지 않아 자동 취소할 수 없습니다."
            : "결제 응답이 불완전해 자동 취소에 필요한 정보를 확인할 수 없습니다.",
        );
      return;
    }
    if (!easy && !(await recordApproval(s, r))) return;

    const check = deps.voucher.checkRedemption();
    if (!check.ok) return await redemptionMismatch(s, r, method, amount, easy, check.message);

    const request = easy
      ? buildOrderRequest({
          sale,
          paymentMethod: sale.method,
          total: amount,
          response: r,
          terminalMethod: method,
          voucherCardInfo: deps.voucher.cardInfoPart(),
          redemption: check.value,
        })
      : await committingPayload(s);
    const result = await createOrder(s, request);

    if (!result.success && result.commitAmbiguous) {
      if (easy) {
        const clientOrderId = result.clientOrderId ?? request.clientOrderId ?? null;
        // The order may exist and hold the voucher: it is neither released nor used again here.
        deps.voucher.handOverUnsettled(clientOrderId);
        await warnSimplePay(
          s,
          `${result.error || "주문 저장 결과를 확인할 수 없습니다."} 결제 기록은 보존했으며 처음 화면으로 돌아갈 수 있습니다.`,
          clientOrderId,
        );
      } else {
        s.ambiguousClientOrderId = result.clientOrderId ?? request.clientOrderId ?? null;
        s.blockPayment(ambiguousCommitText(s.ambiguousClientOrderId));
      }
      return;
    }
    if (!result.success) return await commitFailed(s, r, method, amount, easy, result, request);

    s.closePaymentDialogs();
    if (isKeyed(r, easy)) s.settled.add(key);
    s.endDispatch();
    deps.voucher.forget();
    s.lastCardApproval = null;
    if (!easy && s.purchase) {
      // Not waited for: the order exists, and a record left by a failed clear
      // is released (after its order is found) the next time the checkout opens.
      deps.purchase
        .clear(s.purchase)
        .catch((error: unknown) =>
          deps.log(
            "[Kiosk] committed order retained in purchase WAL for idempotent startup cleanup",
            error,
          ),
        );
      s.purchase = null;
    }
    handOverToCompletion(s, {
      result,
      request,
      paymentMethod: sale.method,
      totalAmount: amount,
      paymentResult: r,
      memberPhone: sale.customerPhone,
    });
  } finally {
    s.flags.commit = false;
    s.releaseUiUnlessDispatching();
  }
}

/** The card dialog's `onBlocked`: the sale goes to the deferral. */
export function onDialogBlocked(s: CheckoutSession, message: string): void {
  s.endDispatch();
  s.blockPayment(message);
  s.closePaymentDialogs();
  s.releaseUiUnlessDispatching();
}

/** The customer pressed "결제 취소" in the card dialog. */
export async function cardCancel(s: CheckoutSession): Promise<void> {
  if (s.isRunning()) {
    s.showError(CHECKOUT_TEXTS.commitRunning);
    return;
  }
  if (s.isBlocked()) {
    s.showError(s.currentBlockText() ?? CHECKOUT_TEXTS.approvalCheckNeeded);
    return;
  }
  s.endDispatch();
  if (await s.deps.voucher.compensate()) {
    s.update({ cardOpen: false });
    s.releaseUiUnlessDispatching();
  }
}
