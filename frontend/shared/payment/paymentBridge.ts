// The payment screens' one way to the agent: a wrapper per native payment
// command. Charges run under the recorded runner, so every step leaves evidence;
// everything else passes the command's answer or failure through unchanged.

import {
  nativeCommands,
  type CancelCashReceiptRequest,
  type IdentifierResult,
  type PaymentRequest,
  type PaymentResponse,
} from "../../shell/commands";
import { isNativeShell } from "../../shell/native";
import { withTerminalLookupDeadline } from "../stageDeadline";
import { runRecordedTerminalCheckout, type RecordedCheckoutResponse } from "./appIncidentReporter";
import { noteChargeAnswer } from "./chargeAnswers";

export const NATIVE_SHELL_UNAVAILABLE = "NATIVE_SHELL_UNAVAILABLE";

/** The charge's answer, kept when it is an approval (see chargeAnswers). */
function noted(answer: Promise<RecordedCheckoutResponse>): Promise<RecordedCheckoutResponse> {
  return answer.then((r) => {
    noteChargeAnswer(r);
    return r;
  });
}

export function requestCardPayment(request: PaymentRequest): Promise<RecordedCheckoutResponse> {
  return noted(
    runRecordedTerminalCheckout(request.amount, request.payment_method, () =>
      nativeCommands.requestPayment(request),
    ),
  );
}

/** The terminal's last transaction, at most 10 s; outside the shell a failed answer of its own. */
export function resendLastTransaction(): Promise<PaymentResponse> {
  if (!isNativeShell()) {
    return Promise.resolve({
      success: false,
      error_code: NATIVE_SHELL_UNAVAILABLE,
      message: "단말 통신 환경이 아닙니다.",
      approval_no: null,
      transaction_id: null,
      card_name: null,
      card_no: null,
      transaction_date: null,
    });
  }
  return withTerminalLookupDeadline(nativeCommands.resendLastTransaction());
}

export function cancelCardPayment(
  approvalNo: string,
  transactionId: string,
  transactionDate: string,
  amount: number,
): Promise<PaymentResponse> {
  return nativeCommands.cancelPayment(approvalNo, transactionId, transactionDate, amount);
}

export function requestSimplePayment(
  amount: number,
  barcodeData: string,
): Promise<RecordedCheckoutResponse> {
  return noted(
    runRecordedTerminalCheckout(amount, "easy", () =>
      nativeCommands.requestSimplePayment(amount, barcodeData),
    ),
  );
}

export function cancelSimplePayment(
  approvalNo: string,
  transactionId: string,
  transactionDate: string,
  amount: number,
): Promise<PaymentResponse> {
  return nativeCommands.cancelSimplePayment(approvalNo, transactionId, transactionDate, amount);
}

export function requestIdentifierInput(
  prompt: string | undefined,
  timeoutSec: number,
): Promise<IdentifierResult> {
  return nativeCommands.requestIdentifierInput(prompt, timeoutSec);
}

/** Purpose "00" income deduction, "01" proof of expense. */
export function requestCashReceipt(amount: number, purpose: string): Promise<PaymentResponse> {
  return nativeCommands.requestCashReceipt(amount, purpose);
}

export function cancelCashReceipt(
  approvalNo: string,
  transactionDate: string,
  amount: number,
  options: Pick<CancelCashReceiptRequest, "reason" | "purpose" | "identifier" | "mode"> = {},
): Promise<PaymentResponse> {
  return nativeCommands.cancelCashReceipt({ approvalNo, transactionDate, amount, ...options });
}
