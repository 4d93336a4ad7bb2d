// Orders committed without a charge at the terminal (nothing to pay, or paid
// from the member's store credit), and the end of a simple payment: its
// completion, the Onnuri refusal and the customer leaving the dialog.

import type { PaymentResponse } from "../../shell/commands";
import { errorText } from "../../shell/errorText";
import { formatAmount } from "../../shell/i18n/format";
import {
  ONNURI_SIMPLE_PAY_BLOCK_MESSAGE,
  isOnnuriSimplePayResult,
} from "../../shared/payment/paymentRules";
import type { CheckoutOrderResult, InumberRedemption } from "../checkoutTypes";
import { CHECKOUT_TEXTS } from "../preflightTexts";
import { approvalKey, withCustomerPhone, type Stage } from "../stages";
import type { CheckoutSession } from "./CheckoutSession";
import {
  ORDER_CREATE_FAILED,
  ambiguousCommitText,
  commitAfterApproval,
  createOrder,
  handOverToCompletion,
  warnSimplePay,
} from "./commit";
import { buildOrderRequest } from "./orderRequest";
import type { TerminalMethod } from "./types";

const VOUCHER_MISMATCH =
  "기프티콘 적용 정보가 바뀌어 주문을 진행하지 않았습니다. 다시 시도해 주세요.";

/**
 * The voucher cash receipt and the redemption of this stage, undone when the
 * stage went stale; with `check` also the redemption data the order carries.
 * Answers the redemption (or null) when the sale may go on, false otherwise.
 */
export async function prepareVoucher(
  s: CheckoutSession,
  stage: Stage,
  check: boolean,
): Promise<InumberRedemption | null | false> {
  const { voucher } = s.deps;
  for (const step of [voucher.issueCashReceipt, voucher.redeem]) {
    const answer = await step(stage);
    if (!s.isStageCurrent(stage)) {
      await voucher.compensate();
      return false;
    }
    if (!answer.ok) {
      if (!answer.busy) s.showError(answer.message);
      return false;
    }
  }
  if (!check) return null;
  const data = voucher.checkRedemption();
  if (!data.ok) {
    s.deps.log("[Kiosk] gifticon pre-redemption meta mismatch");
    await voucher.compensate();
    s.showError(VOUCHER_MISMATCH);
    return false;
  }
  if (!s.isStageCurrent(stage)) {
    await voucher.compensate();
    return false;
  }
  return data.value;
}

/** A failed direct commit: an unclear one blocks, a definite one is undone and shown. */
async function directCommitFailed(
  s: CheckoutSession,
  result: CheckoutOrderResult,
  clientOrderId: string | undefined,
  text: (error: string) => string,
): Promise<void> {
  if (result.commitAmbiguous) {
    s.ambiguousClientOrderId = result.clientOrderId ?? clientOrderId ?? null;
    s.blockPayment(ambiguousCommitText(s.ambiguousClientOrderId));
    return;
  }
  if (!(await s.deps.voucher.compensate())) return;
  s.showError(text(result.error ?? ""));
}

/** Nothing to pay: the order is committed at once. */
export async function zeroAmountCommit(s: CheckoutSession, phone?: string): Promise<void> {
  if (s.flags.zeroCommit) return;
  const sale = s.current;
  s.flags.zeroCommit = true;
  const key = phone ? withCustomerPhone(sale.snapshotKey, phone) : sale.snapshotKey;
  if (phone) s.stages.currentKey = key;
  const stage = s.beginStage(key);
  try {
    if (s.view.sideEffectBlock !== null) {
      s.showError(s.view.sideEffectBlock || CHECKOUT_TEXTS.cashReceiptCheckNeeded);
      return;
    }
    s.update({ membershipOpen: false, cardOpen: false, simpleOpen: false, errorText: null });
    const redemption = await prepareVoucher(s, stage, true);
    if (redemption === false) return;
    const memberPhone = phone ?? sale.customerPhone;
    const request = buildOrderRequest({
      sale,
      paymentMethod: sale.method,
      total: 0,
      customerPhone: memberPhone,
      voucherCardInfo: s.deps.voucher.cardInfoPart(),
      redemption,
    });
    const result = await createOrder(s, request);
    if (!result.success) {
      await directCommitFailed(s, result, request.clientOrderId, (e) => e || ORDER_CREATE_FAILED);
      return;
    }
    s.deps.voucher.forget();
    handOverToCompletion(s, {
      result,
      request,
      paymentMethod: sale.method,
      totalAmount: 0,
      memberPhone,
    });
  } finally {
    s.flags.zeroCommit = false;
    s.endStage(stage);
  }
}

function prepaidFailureText(error: string): string {
  if (error.includes("INSUFFICIENT_STORE_PREPAID_BALANCE")) return "선결제 잔액이 부족합니다.";
  if (error.includes("STORE_PREPAID_MEMBER_REQUIRED"))
    return "선결제 결제는 회원 전화번호가 필요합니다.";
  if (error.includes("STORE_PREPAID_NOT_FOUND")) return "이 매장의 선결제 잔액이 없습니다.";
  return error || ORDER_CREATE_FAILED;
}

/** Checks the member's store credit; the text to show when it cannot pay, null when it can. */
async function prepaidRefusal(s: CheckoutSession, phone: string): Promise<string | null> {
  const sale = s.current;
  try {
    const { data, error } = await s.deps.rpc!("kiosk_lookup_member", {
      p_phone: phone,
      p_store_id: sale.storeId ?? null,
      p_device_order_token: sale.deviceOrderToken,
    });
    if (error) return error.message || "회원 정보를 조회할 수 없습니다.";
    const member = (data ?? {}) as { found?: unknown; prepaid_balance?: unknown };
    if (!member.found) return "등록된 회원만 선결제를 사용할 수 있습니다.";
    const balance = Number(member.prepaid_balance ?? 0) || 0;
    if (balance < sale.amounts.amountToPay)
      return `선결제 잔액이 부족합니다. (잔액 ${formatAmount(balance)}원)`;
    return null;
  } catch (error) {
    s.deps.log("[Kiosk] store prepaid lookup failed", error);
    return "선결제 잔액 조회 중 오류가 발생했습니다.";
  }
}

/** Paid from the member's store credit, at the end of the pre-flight of `stage`. */
export async function storePrepaidCommit(
  s: CheckoutSession,
  phone: string | undefined,
  stage: Stage,
): Promise<void> {
  if (!s.isStageCurrent(stage)) return;
  if (s.view.sideEffectBlock !== null) {
    s.showError(s.view.sideEffectBlock || CHECKOUT_TEXTS.cashReceiptCheckNeeded);
    return;
  }
  const sale = s.current;
  const memberPhone = phone ?? sale.customerPhone;
  if (!memberPhone) {
    s.showError("선결제 결제는 회원 전화번호가 필요합니다.");
    return;
  }
  if (!s.deps.rpc) {
    s.showError("결제 시스템에 연결할 수 없습니다.");
    return;
  }
  const refusal = await prepaidRefusal(s, memberPhone);
  if (refusal !== null) {
    s.showError(refusal);
    return;
  }
  if (!s.isStageCurrent(stage)) return;
  const redemption = await prepareVoucher(s, stage, true);
  if (redemption === false) return;
  const total = sale.amounts.amountToPay;
  const request = buildOrderRequest({
    sale,
    paymentMethod: "store_prepaid",
    total,
    customerPhone: memberPhone,
    voucherCardInfo: s.deps.voucher.cardInfoPart(),
    redemption,
  });
  const result = await createOrder(s, request);
  if (!result.success) {
    await directCommitFailed(s, result, request.clientOrderId, prepaidFailureText);
    return;
  }
  s.deps.voucher.forget();
  handOverToCompletion(s, {
    result,
    request,
    paymentMethod: "store_prepaid",
    totalAmount: total,
    memberPhone,
  });
}

const filled = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

/** Onnuri vouchers are taken at another tab: the approval is cancelled at once. */
async function refuseOnnuri(
  s: CheckoutSession,
  r: PaymentResponse,
  amount: number,
  method: TerminalMethod,
): Promise<void> {
  let cancelled = false;
  let failure: string | null = null;
  if (filled(r.approval_no) && filled(r.transaction_id) && filled(r.transaction_date)) {
    const cancel = method === "easy" ? s.deps.terminal.cancelSimple : s.deps.terminal.cancelCard;
    try {
      const answer = await cancel(r.approval_no, r.transaction_id, r.transaction_date, amount);
      cancelled = answer.success;
      if (!answer.success) failure = answer.message || null;
    } catch (error) {
      s.deps.log("[Kiosk] 온누리 간편결제 자동 취소 실패", error);
      failure = errorText(error, { otherwise: "string" });
    }
  }
  const compensated = await s.deps.voucher.compensate();
  if (!cancelled || !compensated) {
    await warnSimplePay(
      s,
      `${ONNURI_SIMPLE_PAY_BLOCK_MESSAGE} 자동 취소 완료 여부를 KICC 로그에 남겼습니다. 처음 화면으로 돌아갈 수 있습니다${failure ? ` (${failure})` : ""}.`,
    );
    return;
  }
  s.settled.add(approvalKey(r, amount));
  s.endDispatch();
  s.showError(`${ONNURI_SIMPLE_PAY_BLOCK_MESSAGE} 승인된 결제는 자동 취소했습니다.`);
}

/** The simple-pay dialog's result for dispatch `n`. */
export async function simplePayCompletion(
  s: CheckoutSession,
  r: PaymentResponse | null,
  n: number | null,
  amount: number,
  method: TerminalMethod,
): Promise<void> {
  if (!s.dispatch.isCurrent(n)) {
    if (r) await s.deps.recordIncident("detached_approval", amount, method, r);
    return;
  }
  if (s.flags.simpleCompletion) return;
  s.flags.simpleCompletion = true;
  s.update({ uiLocked: true, simpleOpen: false });
  try {
    if (!r) return;
    if (s.view.sideEffectBlock !== null) {
      await warnSimplePay(s, s.view.sideEffectBlock || CHECKOUT_TEXTS.keepRecordWarning);
      return;
    }
    const brand = {
      easyPayBrand: r.easy_pay_brand,
      cardName: r.card_name,
      rawResponse: r.raw_response,
    };
    if (isOnnuriSimplePayResult(brand)) {
      await refuseOnnuri(s, r, amount, method);
      return;
    }
    await commitAfterApproval(s, r, n, amount, method);
  } finally {
    s.flags.simpleCompletion = false;
    s.releaseUiUnlessDispatching();
  }
}

/** The customer left the simple-pay dialog. */
export async function simplePayExit(s: CheckoutSession): Promise<void> {
  s.deps.log("[Kiosk] customer exited the single simple-payment modal");
  s.endDispatch();
  s.update({ simpleOpen: false, uiLocked: false, errorText: null });
  s.clearPaymentBlock();
  try {
    await s.deps.voucher.compensate();
  } catch (error) {
    s.deps.log("[Kiosk] non-blocking simple-payment side-effect cleanup failed", error);
  }
  s.clearPaymentBlock();
  s.releaseUiUnlessDispatching();
}
