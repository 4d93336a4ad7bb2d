// What a payment screen decides from the agent's answers: whether a failed card
// charge may have taken money, whether the terminal's last transaction is the
// charge that was lost, whether a scan is a simple-pay code, and whether a
// simple payment was made with an Onnuri certificate (not accepted here).
// Every rule is pure and answers false, null or a message for malformed input.

import type { PaymentResponse } from "../../shell/commands";

/** A charge's answer as the payment screens see it: the runner and its wrapper add two keys. */
export interface CheckoutPaymentResponse extends PaymentResponse {
  checkout_attempt_id?: string;
  checkout_store_id?: string;
}

export const SIMPLE_PAY_BARCODE_MIN_LENGTH = 8;
export const SIMPLE_PAY_BARCODE_MAX_LENGTH = 512;
export const INVALID_SIMPLE_PAY_BARCODE_MESSAGE =
  "결제 바코드를 읽지 못했습니다. 결제 바코드를 다시 스캔해 주세요.";

export const ONNURI_MARKERS = ["ONNURI", "온누리"] as const;
export const ONNURI_SIMPLE_PAY_BLOCK_MESSAGE = "온누리상품권은 이지페이 탭을 이용해주세요";

// The agent was not reachable: nothing can have been charged.
const NOT_RUNNING_CODES = ["EASYCARD_NOT_RUNNING"];
// The request may have reached the terminal.
const AMBIGUOUS_TRANSPORT_CODES = [
  "EASYCARD_TIMEOUT",
  "EASYCARD_UI_TIMEOUT",
  "EASYCARD_HTTP_ERROR",
  "EASYCARD_HTTP_STATUS",
];

const DEFAULT_CLOCK_SKEW_MS = 5_000;

// Printable ASCII without the space and without "^", the agent's field separator.
const SIMPLE_PAY_BARCODE_FORM = /^[\x21-\x5d\x5f-\x7e]+$/;

export function getSimplePayBarcodeValidationError(code: unknown): string | null {
  if (
    typeof code !== "string" ||
    code.length < SIMPLE_PAY_BARCODE_MIN_LENGTH ||
    code.length > SIMPLE_PAY_BARCODE_MAX_LENGTH ||
    !SIMPLE_PAY_BARCODE_FORM.test(code)
  ) {
    return INVALID_SIMPLE_PAY_BARCODE_MESSAGE;
  }
  return null;
}

export function isValidSimplePayBarcode(code: unknown): boolean {
  return getSimplePayBarcodeValidationError(code) === null;
}

function normalised(text: unknown): string {
  return typeof text === "string" ? text.trim().toUpperCase() : "";
}

function hasOnnuriMarker(text: unknown): boolean {
  const value = normalised(text);
  return value !== "" && ONNURI_MARKERS.some((marker) => value.includes(marker));
}

export function isOnnuriSimplePayBarcode(code: unknown): boolean {
  return hasOnnuriMarker(code);
}

export interface SimplePayResultBrand {
  easyPayBrand?: unknown;
  cardName?: unknown;
  rawResponse?: unknown;
}

export function isOnnuriSimplePayResult(result: SimplePayResultBrand | null | undefined): boolean {
  if (!result) return false;
  if (hasOnnuriMarker(result.easyPayBrand) || hasOnnuriMarker(result.cardName)) return true;
  const raw = result.rawResponse;
  if (raw === null || typeof raw !== "object") return false;
  return Object.values(raw as Record<string, unknown>).some(hasOnnuriMarker);
}

/** True only when a failed charge certainly took no money, so it may simply be tried again. */
export function isSafeToRetryCardCharge(errorCode: string | null | undefined): boolean {
  const code = typeof errorCode === "string" ? errorCode.trim().toUpperCase() : "";
  if (code === "") return false;
  if (NOT_RUNNING_CODES.some((c) => code.includes(c))) return true;
  if (
    AMBIGUOUS_TRANSPORT_CODES.some((c) => code.includes(c)) ||
    code.includes("EASYCARD_") ||
    code.startsWith("TERMINAL_")
  ) {
    return false;
  }
  // The agent's or the card company's own answer: a definite decline.
  return true;
}

export function isAmbiguousCardChargeFailure(errorCode: string | null | undefined): boolean {
  return !isSafeToRetryCardCharge(errorCode);
}

/** The agent's YYMMDDhhmmss (separators allowed) as local time, or null. */
export function parseKiccTxnTimeToMs(text: unknown): number | null {
  if (typeof text !== "string") return null;
  const digits = text.replace(/\D/g, "");
  if (digits.length < 12) return null;
  const [yy, mm, dd, hh, mi, ss] = [0, 2, 4, 6, 8, 10].map((i) => Number(digits.slice(i, i + 2)));
  if (mm < 1 || mm > 12 || dd < 1 || dd > 31 || hh > 23 || mi > 59 || ss > 59) return null;
  const ms = new Date(2000 + yy, mm - 1, dd, hh, mi, ss).getTime();
  return Number.isFinite(ms) ? ms : null;
}

export function rawReplyValue(response: unknown, key: string): string | undefined {
  if (response === null || typeof response !== "object") return undefined;
  const raw = (response as { raw_response?: unknown }).raw_response;
  if (raw === null || typeof raw !== "object") return undefined;
  const value = (raw as Record<string, unknown>)[key];
  return typeof value === "string" ? value : undefined;
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

export interface LastTransactionWindow {
  expectedAmount: number;
  sentAtMs: number;
  nowMs: number;
  clockSkewMs?: number;
}

/** Whether the terminal's last transaction is the approval of the charge sent at `sentAtMs`. */
export function isRecoveredLastTransaction(
  response: PaymentResponse | null | undefined,
  window: LastTransactionWindow,
): boolean {
  if (!response || response.success !== true) return false;
  if ((rawReplyValue(response, "RQ01") ?? "").trim().toUpperCase() !== "D1") return false;
  const amountDigits = (rawReplyValue(response, "RQ07") ?? "").replace(/\D/g, "");
  if (amountDigits === "" || Number(amountDigits) !== window.expectedAmount) return false;
  if (
    !nonEmptyText(response.approval_no) ||
    !nonEmptyText(response.transaction_id) ||
    !nonEmptyText(response.transaction_date)
  ) {
    return false;
  }
  const at = parseKiccTxnTimeToMs(response.transaction_date);
  if (at === null) return false;
  const skew = Number.isFinite(window.clockSkewMs)
    ? Math.min(Math.max(window.clockSkewMs as number, 0), DEFAULT_CLOCK_SKEW_MS)
    : DEFAULT_CLOCK_SKEW_MS;
  return at >= window.sentAtMs - skew && at <= window.nowMs + skew;
}
