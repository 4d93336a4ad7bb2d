import { describe, expect, it } from "vitest";
import type { PaymentResponse } from "../../shell/commands";
import {
  INVALID_SIMPLE_PAY_BARCODE_MESSAGE,
  getSimplePayBarcodeValidationError,
  isAmbiguousCardChargeFailure,
  isOnnuriSimplePayBarcode,
  isOnnuriSimplePayResult,
  isRecoveredLastTransaction,
  isSafeToRetryCardCharge,
  parseKiccTxnTimeToMs,
} from "./paymentRules";

describe("simple-pay barcode", () => {
  it.each([
    ["7 characters", "1234567", false],
    ["8 digits", "12345678", true],
    ["512 characters", "A".repeat(512), true],
    ["513 characters", "A".repeat(513), false],
    ["the field separator", "1234^5678", false],
    ["an inner space", "1234 5678", false],
    ["a trailing space (never trimmed)", "12345678 ", false],
    ["a Hangul letter", "12345678가", false],
    ["printable punctuation", "!#$%&()*+-./:;<=>?@[]_`{|}~", true],
    ["not a text", 12345678, false],
  ])("%s", (_name, code, valid) => {
    expect(getSimplePayBarcodeValidationError(code)).toBe(
      valid ? null : INVALID_SIMPLE_PAY_BARCODE_MESSAGE,
    );
  });
});

describe("Onnuri certificates", () => {
  it.each([
    [{ cardName: "온누리상품권" }, true],
    [{ easyPayBrand: " onnuri pay " }, true],
    [{ rawResponse: { RS14: "카카오페이", MSG: "onnuri 모바일" } }, true],
    [{ easyPayBrand: "KAKAOPAY", cardName: "신한카드", rawResponse: { MSG: "정상승인" } }, false],
    [{ rawResponse: "ONNURI" }, false],
  ])("result %j → %s", (result, onnuri) => expect(isOnnuriSimplePayResult(result)).toBe(onnuri));

  it("reads a scanned code the same way", () => {
    expect(isOnnuriSimplePayBarcode("ONNURI12345678")).toBe(true);
    expect(isOnnuriSimplePayBarcode("   ")).toBe(false);
    expect(isOnnuriSimplePayBarcode(undefined)).toBe(false);
  });
});

describe("card-charge error classes", () => {
  it.each([
    ["EASYCARD_NOT_RUNNING", true],
    ["EASYCARD_NOT_RUNNING: EzCardCA가 실행 중이 아닙니다", true],
    ["easycard_timeout", false],
    ["EASYCARD_BUSY", false],
    ["EASYCARD_HTTP_STATUS", false],
    ["TERMINAL_CHECKOUT_TIMEOUT", false],
    ["TERMINAL_CHECKOUT_TRANSPORT_ERROR", false],
    ["8760", true],
    ["01", true],
    ["", false],
    ["   ", false],
    [undefined, false],
    [null, false],
  ])("%s is safe to retry: %s", (code, safe) => {
    expect(isSafeToRetryCardCharge(code)).toBe(safe);
    expect(isAmbiguousCardChargeFailure(code)).toBe(!safe);
  });
});

describe("agent transaction time", () => {
  it.each([
    ["250101120000", new Date(2025, 0, 1, 12, 0, 0).getTime()],
    ["25-01-01 12:00:00", new Date(2025, 0, 1, 12, 0, 0).getTime()],
    ["251301120000", null],
    ["2501011200", null],
    ["250132120000", null],
    ["250101240000", null],
    ["", null],
  ])("%s", (text, ms) => expect(parseKiccTxnTimeToMs(text)).toBe(ms));
});

describe("last transaction as the lost charge", () => {
  const sentAtMs = new Date(2025, 0, 1, 12, 0, 0).getTime();
  const stamp = (offsetS: number) => {
    const d = new Date(sentAtMs + offsetS * 1000);
    const p = (n: number) => String(n).padStart(2, "0");
    return `${p(d.getFullYear() - 2000)}${p(d.getMonth() + 1)}${p(d.getDate())}${p(d.getHours())}${p(d.getMinutes())}${p(d.getSeconds())}`;
  };
  const resend = (over: Partial<PaymentResponse> = {}, raw: Record<string, string> = {}) =>
    ({
      success: true,
      approval_no: "12345678",
      transaction_id: "000000000042",
      transaction_date: stamp(3),
      card_name: "신한카드",
      card_no: null,
      message: "정상승인",
      raw_response: { RQ01: "D1", RQ07: "4500", SUC: "00", RS04: "0000", ...raw },
      ...over,
    }) as PaymentResponse;
  const window = { expectedAmount: 4500, sentAtMs, nowMs: sentAtMs + 30_000 };

  it.each([
    ["the approval of the charge", resend(), window, true],
    ["an amount written 4,500", resend({}, { RQ07: "4,500" }), window, true],
    ["a lower-case kind", resend({}, { RQ01: " d1 " }), window, true],
    ["a cancellation", resend({}, { RQ01: "D4" }), window, false],
    ["no kind", resend({}, { RQ01: "" }), window, false],
    ["another amount", resend({}, { RQ07: "5000" }), window, false],
    ["no echoed amount", resend({}, { RQ07: "" }), window, false],
    ["a failed answer", resend({ success: false }), window, false],
    ["no transaction id", resend({ transaction_id: " " }), window, false],
    ["an unreadable date", resend({ transaction_date: "x" }), window, false],
    ["4 s before the send", resend({ transaction_date: stamp(-4) }), window, true],
    ["6 s before the send", resend({ transaction_date: stamp(-6) }), window, false],
    [
      "6 s before with a skew of 60 s (held to 5 s)",
      resend({ transaction_date: stamp(-6) }),
      { ...window, clockSkewMs: 60_000 },
      false,
    ],
    [
      "2 s before with no skew allowed",
      resend({ transaction_date: stamp(-2) }),
      { ...window, clockSkewMs: 0 },
      false,
    ],
    ["after the check", resend({ transaction_date: stamp(40) }), window, false],
  ])("%s", (_name, response, w, match) => {
    expect(isRecoveredLastTransaction(response, w)).toBe(match);
  });
});
