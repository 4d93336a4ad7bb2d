// One charge at the card terminal under a hard deadline. The caller gets exactly
// one answer and never an exception; only an approval with evidence that money
// moved for this amount comes back with `success` true. Every step is written as
// a payment-evidence state, so head office can reconcile even a charge whose
// answer arrived after the kiosk gave up.

import type { PaymentResponse } from "../../shell/commands";
import { rawReplyValue } from "./paymentRules";

/** Longer than the agent's own 75 s time-out, so its answer normally comes first. */
export const TERMINAL_CHECKOUT_TIMEOUT_MS = 130_000;

export const TERMINAL_CHECKOUT_TIMEOUT_MESSAGE =
  "결제 결과를 확인하지 못했습니다. 주문은 접수되지 않았습니다. 다시 결제하거나 다른 결제수단을 선택해 주세요.";
export const TERMINAL_APPROVAL_UNCONFIRMED_MESSAGE =
  "결제 승인을 확인하지 못해 주문을 접수하지 않았습니다.";
export const TERMINAL_TRANSPORT_ERROR_MESSAGE =
  "단말 연결을 확인하지 못했습니다. 다시 결제하거나 다른 결제수단을 선택해 주세요.";

export type TerminalCheckoutResponse = PaymentResponse & { checkout_attempt_id: string };

export interface TerminalCheckoutInput {
  attemptId: string;
  amount: number;
  request: () => Promise<PaymentResponse>;
  record: (state: string, response?: PaymentResponse) => unknown;
  timeoutMs?: number;
}

// Charges sent to the agent and not answered yet. The native request holds the
// agent until it ends, also after our deadline; the readiness check must not
// restart the agent under it. Kept in memory only: after a crash no request of
// ours is running any more.
let outstandingCharges = 0;

export function hasOutstandingTerminalCharge(): boolean {
  return outstandingCharges > 0;
}

function echoedAmountMatches(response: PaymentResponse, amount: number): boolean {
  const echoed = rawReplyValue(response, "RQ07");
  if (echoed === undefined || echoed.trim() === "") return true;
  const digits = echoed.replace(/[,\s]/g, "");
  return /^-?\d+(\.\d+)?$/.test(digits) && Number(digits) === amount;
}

function hasApprovalNumber(response: PaymentResponse): boolean {
  return typeof response.approval_no === "string" && response.approval_no.trim() !== "";
}

export function hasConfirmedTerminalApproval(
  response: PaymentResponse | null | undefined,
  amount: number,
): boolean {
  if (!response || response.success !== true || !hasApprovalNumber(response)) return false;
  if (!echoedAmountMatches(response, amount)) return false;
  const code = (rawReplyValue(response, "RS04") ?? "").trim();
  return code === "" || code === "0000";
}

function codeToken(code: unknown, max: number): string {
  const token = (typeof code === "string" ? code : "").replace(/[^A-Za-z0-9_-]/g, "").slice(0, max);
  return token === "" ? "none" : token;
}

export function describeUnconfirmedTerminalResult(
  response: PaymentResponse | null | undefined,
  amount: number,
): string {
  if (!response || response.success !== true) {
    return `unconfirmed:declined:${codeToken(response?.error_code, 64)}`;
  }
  if (!hasApprovalNumber(response)) return "unconfirmed:evidence:no_approval_no";
  if (!echoedAmountMatches(response, amount)) return "unconfirmed:evidence:amount_mismatch";
  return "unconfirmed:evidence:van_code";
}

/** A short text without card, approval or phone numbers, fit for an evidence state. */
export function sanitizeTerminalMessage(text: unknown): string {
  if (typeof text !== "string") return "";
  return text
    .replace(/[\x00-\x1f\x7f]/g, " ")
    .replace(/\d{4,}/g, "#")
    .replace(/\s+/g, " ")
    .trim()
    .slice(0, 48);
}

export function describeSimplePayDeclineDiagnostics(
  response: PaymentResponse | null | undefined,
  brandKey: string,
  shape: string,
  trace: string,
): string {
  const code = codeToken(response?.error_code, 32);
  const agentMessage = sanitizeTerminalMessage(rawReplyValue(response, "MSG"));
  const msg = agentMessage !== "" ? agentMessage : sanitizeTerminalMessage(response?.message);
  const brand = (brandKey ?? "").slice(0, 16);
  const shapeText = (shape ?? "").replace(/\s+/g, ",");
  return `diag:${code}:${brand}:${shapeText}:${trace ?? ""}:msg=${msg}`.slice(0, 128);
}

function isResponseObject(value: unknown): value is PaymentResponse {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export function runTerminalCheckout(
  input: TerminalCheckoutInput,
): Promise<TerminalCheckoutResponse> {
  const { attemptId, amount } = input;
  const record = (state: string, response?: PaymentResponse) => {
    try {
      const pending = input.record(state, response);
      if (pending instanceof Promise) pending.catch(() => {});
    } catch {
      // Recording never disturbs the charge.
    }
  };
  const failure = (error_code: string, message: string): TerminalCheckoutResponse => ({
    success: false,
    error_code,
    message,
    approval_no: null,
    transaction_id: null,
    card_name: null,
    card_no: null,
    transaction_date: null,
    checkout_attempt_id: attemptId,
  });

  return new Promise<TerminalCheckoutResponse>((resolve) => {
    let timedOut = false;
    record("requested");
    const timer = setTimeout(() => {
      timedOut = true;
      record("timeout");
      resolve(failure("TERMINAL_CHECKOUT_TIMEOUT", TERMINAL_CHECKOUT_TIMEOUT_MESSAGE));
    }, input.timeoutMs ?? TERMINAL_CHECKOUT_TIMEOUT_MS);

    const answered = (response: PaymentResponse) => {
      clearTimeout(timer);
      const confirmed = hasConfirmedTerminalApproval(response, amount);
      if (timedOut) {
        record(confirmed ? "late_approved" : "late_result", response);
        return;
      }
      record(
        confirmed ? "approved" : describeUnconfirmedTerminalResult(response, amount),
        response,
      );
      const reply: TerminalCheckoutResponse = {
        ...response,
        success: confirmed,
        checkout_attempt_id: attemptId,
      };
      if (response.success === true && !confirmed) {
        // The approval number, transaction id and date stay: the checkout cancels with them.
        reply.error_code = "TERMINAL_APPROVAL_UNCONFIRMED";
        reply.message = TERMINAL_APPROVAL_UNCONFIRMED_MESSAGE;
      }
      resolve(reply);
    };
    const failed = () => {
      clearTimeout(timer);
      record(timedOut ? "late_result" : "transport_error");
      if (!timedOut) {
        resolve(failure("TERMINAL_CHECKOUT_TRANSPORT_ERROR", TERMINAL_TRANSPORT_ERROR_MESSAGE));
      }
    };

    // Started on the next turn, so that a request throwing at once is a failed request.
    void Promise.resolve()
      .then(() => {
        outstandingCharges += 1;
        let request: Promise<PaymentResponse>;
        try {
          request = Promise.resolve(input.request());
        } catch (error) {
          request = Promise.reject(error);
        }
        return request.finally(() => {
          outstandingCharges -= 1;
        });
      })
      .then(
        // An answer that is not a record is as good as no answer: it may have charged.
        (response) => (isResponseObject(response) ? answered(response) : failed()),
        failed,
      );
  });
}
