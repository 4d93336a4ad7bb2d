// One charge of the simple-pay dialog, from the module check to the answer
// the dialog shows: an approval to deliver, or an error with whether the
// payment is blocked and what the checkout is told. Every step after an await
// re-tests that the dispatch is still current, so a customer who left or a
// deferral makes late answers harmless (they only become evidence).

import type { PaymentRequest, PaymentResponse } from "../../shell/commands";
import type { PaymentModuleReadiness } from "../../shared/payment/paymentModuleReadiness";
import {
  isAmbiguousCardChargeFailure,
  rawReplyValue,
  type CheckoutPaymentResponse,
} from "../../shared/payment/paymentRules";
import { describeSimplePayDeclineDiagnostics } from "../../shared/payment/terminalCheckout";
import { isCheckoutStageTimeout } from "../../shared/stageDeadline";
import { matchLastTransaction } from "./lastTransaction";
import { SIMPLE_PAY_TEXTS as T } from "./simplePayTexts";

export interface ChargeDeps {
  isNativeShell: () => boolean;
  ensureReady: () => Promise<PaymentModuleReadiness>;
  requestSimplePayment: (amount: number, barcode: string) => Promise<CheckoutPaymentResponse>;
  requestCardPayment: (request: PaymentRequest) => Promise<CheckoutPaymentResponse>;
  resendLastTransaction: () => Promise<PaymentResponse>;
  /**
   * Settles a card sale a crash left, before this charge takes the place of
   * the terminal's last transaction; rejects when that sale is still unknown.
   */
  settleLeftoverSale: () => Promise<void>;
  /** Always with method "easy". */
  recordIncident: (state: string, amount: number, result?: PaymentResponse | null) => void;
  now: () => number;
}

export interface ChargeInput {
  amount: number;
  brandKey: string;
  /** The dispatch number at the start of the charge. */
  generation: number | null;
  isCurrent: (generation: number | null) => boolean;
  /** A barcode brand's scanned code, with what the decline diagnostics record of it. */
  barcode?: { code: string; shape: string; trace: string };
}

export type ChargeOutcome =
  | {
      kind: "approved";
      response: PaymentResponse;
      method: "easy" | "card";
      generation: number | null;
      /** The amount this charge sent to the terminal. */
      amount: number;
    }
  | {
      kind: "error";
      message: string;
      /** No retry: the outcome is unknown. */
      blocked: boolean;
      /** What the checkout's `onBlocked` is told, when it is told. */
      notify: string | null;
    };

const TIMEOUT_CODES = new Set(["TERMINAL_CHECKOUT_TIMEOUT", "TERMINAL_APPROVAL_UNCONFIRMED"]);

const error = (message: string, blocked = false, notify: string | null = null): ChargeOutcome => ({
  kind: "error",
  message,
  blocked,
  notify,
});

const blank = (v: unknown) => typeof v !== "string" || v.trim() === "";

function tapRequest(input: ChargeInput): PaymentRequest {
  const method = input.brandKey === "samsungpay" ? "credit" : "easy";
  return { amount: input.amount, payment_method: method, installment: 0 };
}

function failureLogLine(input: ChargeInput): string {
  if (input.barcode) return "[Kiosk] 간편결제 처리 실패";
  return input.brandKey === "samsungpay"
    ? "[Kiosk] 삼성페이 카드 리더 결제 처리 실패"
    : "[Kiosk] NFC 결제 처리 실패";
}

export async function runSimplePayCharge(
  deps: ChargeDeps,
  input: ChargeInput,
): Promise<ChargeOutcome> {
  const { amount, generation: g } = input;
  const method: "easy" | "card" =
    !input.barcode && input.brandKey === "samsungpay" ? "card" : "easy";
  const approved = (response: PaymentResponse): ChargeOutcome => ({
    kind: "approved",
    response,
    method,
    generation: g,
    amount,
  });
  if (!deps.isNativeShell()) return error(T.outsideShell);

  let sentAt = 0;
  let sent = false;
  const check = async (earlier?: PaymentResponse): Promise<PaymentResponse | null> => {
    if (!input.isCurrent(g)) return null;
    try {
      const w = await deps.resendLastTransaction();
      if (!input.isCurrent(g)) return null;
      return matchLastTransaction(w, { amount, sentAtMs: sentAt, nowMs: deps.now(), earlier });
    } catch (err) {
      console.warn("[Kiosk] 간편결제 직전거래 복구 실패", err);
      return null;
    }
  };

  try {
    const readiness = await deps.ensureReady();
    if (readiness.needsAttention) return error(readiness.summary);
    if (!input.isCurrent(g)) return error(T.notCurrent);
    try {
      await deps.settleLeftoverSale();
    } catch (err) {
      console.warn("[Kiosk] 이전 결제 확인 실패", err);
      return error(T.previousSaleUnchecked);
    }
    if (!input.isCurrent(g)) return error(T.notCurrent);
    sentAt = deps.now();
    sent = true;
    const r = input.barcode
      ? await deps.requestSimplePayment(amount, input.barcode.code)
      : await deps.requestCardPayment(tapRequest(input));
    if (!input.isCurrent(g)) {
      deps.recordIncident("detached_result", amount, r);
      return error(T.detached);
    }
    if (r.error_code && TIMEOUT_CODES.has(r.error_code)) return error(r.message, false, r.message);
    if (r.success) {
      if (!blank(r.approval_no)) return approved(r);
      const confirmed = await check(r);
      if (confirmed) return approved(confirmed);
      console.warn("[Kiosk] rejected incomplete KICC simple-payment evidence", {
        SUC: rawReplyValue(r, "SUC"),
        RS04: rawReplyValue(r, "RS04"),
        RQ01: rawReplyValue(r, "RQ01"),
        RQ07: rawReplyValue(r, "RQ07"),
      });
      return error(T.uncertain, false, T.uncertain);
    }
    if (input.barcode) {
      try {
        const { shape, trace } = input.barcode;
        const state = describeSimplePayDeclineDiagnostics(
          r,
          input.brandKey || "none",
          shape,
          trace,
        );
        deps.recordIncident(state, amount, r);
      } catch {
        // The diagnostics are a courtesy; the decline itself is shown.
      }
    }
    if (isAmbiguousCardChargeFailure(r.error_code)) {
      const confirmed = await check();
      if (confirmed) return approved(confirmed);
      return error(T.uncertain, true, T.blocked);
    }
    return error(r.message);
  } catch (err) {
    if (!input.isCurrent(g)) return error(sent ? T.detached : T.notCurrent);
    if (isCheckoutStageTimeout(err)) {
      deps.recordIncident(sent ? "checkout_io_timeout" : "preparation_timeout", amount);
      const text = sent ? T.processingTimeout : T.preparationTimeout;
      return error(text, false, text);
    }
    console.error(failureLogLine(input), err);
    if (!sent) return error(T.moduleNotPrepared);
    const confirmed = await check();
    if (confirmed) return approved(confirmed);
    return error(T.uncertain, true, T.blocked);
  }
}
