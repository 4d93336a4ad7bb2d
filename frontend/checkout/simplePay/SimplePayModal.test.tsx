import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PaymentResponse } from "../../shell/commands";
import { isCriticalWorkActive } from "../../shell/criticalWork";
import { SimplePayModal, type SimplePayModalProps } from "./SimplePayModal";
import { SIMPLE_PAY_TEXTS } from "./simplePayTexts";

type Fn<A extends unknown[], R> = ReturnType<typeof vi.fn<(...args: A) => R>>;

const native = vi.hoisted(() => ({
  serial: null as ((code: string) => void) | null,
  charge: null as unknown as Fn<[number, string], Promise<unknown>>,
  card: null as unknown as Fn<[unknown], Promise<unknown>>,
  resend: null as unknown as Fn<[], Promise<unknown>>,
  settle: null as unknown as Fn<[string], Promise<void>>,
  incidents: [] as [string, number, string][],
}));
vi.mock("../../shell/native", () => ({
  isNativeShell: () => true,
  listenBarcodeScanned: async (handler: (code: string) => void) => {
    native.serial = handler;
    return () => (native.serial = null);
  },
}));
vi.mock("../../shared/payment/paymentBridge", () => ({
  requestSimplePayment: (amount: number, code: string) => native.charge(amount, code),
  requestCardPayment: (request: unknown) => native.card(request),
  resendLastTransaction: () => native.resend(),
}));
vi.mock("../../shared/payment/terminalCheckedRelease", () => ({
  NEW_SALE_RELEASE_REASON: "NEW_SALE_AUTO_RELEASED_STALE_PURCHASE",
  releaseStaleWithCheck: (reason: string) => native.settle(reason),
}));
vi.mock("../../shared/payment/paymentModuleReadiness", () => ({
  ensurePaymentModuleReady: async () => ({ needsAttention: false, summary: "ok" }),
}));
vi.mock("../../shared/payment/appIncidentReporter", () => ({
  recordTerminalIncident: async (state: string, amount: number, method: string) => {
    native.incidents.push([state, amount, method]);
  },
}));

const CODE = "281006020912345678";
const TXN_DATE = "260107123451";

function approval(extra: Partial<PaymentResponse> = {}): PaymentResponse {
  return {
    success: true,
    approval_no: "30012345",
    transaction_id: "T-1",
    transaction_date: TXN_DATE,
    card_name: "카카오페이",
    card_no: null,
    message: "정상승인",
    raw_response: { SUC: "00", RS04: "0000", RQ01: "D1", RQ07: "4500" },
    ...extra,
  };
}
const decline = (error_code: string, message = "잔액 부족"): PaymentResponse => ({
  ...approval({ success: false, approval_no: null, transaction_id: null }),
  error_code,
  message,
});

let active: boolean;
let props: {
  onComplete: Fn<[PaymentResponse, number, number, string], void>;
  onBlocked: Fn<[string], void>;
  onCancel: Fn<[], void>;
};

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 0, 7, 12, 34, 50) });
  native.charge = vi.fn(async () => approval());
  native.card = vi.fn(async () => approval());
  native.resend = vi.fn(async () => decline("X"));
  native.settle = vi.fn(async () => undefined);
  native.incidents = [];
  active = true;
  props = { onComplete: vi.fn(), onBlocked: vi.fn(), onCancel: vi.fn() };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function dialog(extra: Partial<SimplePayModalProps> = {}) {
  return (
    <SimplePayModal
      open
      amount={4500}
      brandKey="naverpay"
      productionCompatibility
      dispatchGeneration={7}
      isDispatchSessionActive={() => active}
      {...props}
      {...extra}
    />
  );
}

async function pass(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** A keyboard-wedge scanner: one key every `gapMs`, then Enter unless `enter` is false. */
async function wedge(code: string, { gapMs = 5, enter = true } = {}) {
  for (const ch of code) {
    const keyCode = /\d/.test(ch)
      ? `Digit${ch}`
      : /[a-z]/i.test(ch)
        ? `Key${ch.toUpperCase()}`
        : "";
    fireEvent.keyDown(window, { key: ch, code: keyCode, shiftKey: /[A-Z]/.test(ch) });
    await pass(gapMs);
  }
  if (enter) fireEvent.keyDown(window, { key: "Enter", code: "Enter" });
  await pass(0);
}

const text = () => document.body.textContent ?? "";

describe("SimplePayModal, barcode brands", () => {
  it("charges a wedge scan and delivers the approval 1.5 s after the success view", async () => {
    render(dialog());
    await wedge(CODE);
    expect(native.charge).toHaveBeenCalledWith(4500, CODE);
    expect(text()).toContain("결제가 완료되었습니다");
    await pass(1_499);
    expect(props.onComplete).not.toHaveBeenCalled();
    await pass(1);
    expect(props.onComplete).toHaveBeenCalledWith(
      expect.objectContaining({ approval_no: "30012345" }),
      7,
      4500,
      "easy",
    );
  });

  it("hands the checkout the amount it charged, though the total moved during the charge", async () => {
    let answer: (r: PaymentResponse) => void = () => {};
    native.charge = vi.fn(() => new Promise((resolve) => (answer = resolve)));
    const view = render(dialog());
    await wedge(CODE);
    view.rerender(dialog({ amount: 9_000 }));
    await act(async () => answer(approval()));
    await pass(1_500);
    expect(props.onComplete).toHaveBeenCalledWith(expect.anything(), 7, 4500, "easy");
  });

  it("settles a sale a crash left before charging, and charges nothing while it is unknown", async () => {
    native.settle.mockRejectedValueOnce(new Error("PURCHASE_WAL_TERMINAL_UNCHECKED"));
    render(dialog());
    await wedge(CODE);
    expect(native.settle).toHaveBeenCalledWith("NEW_SALE_AUTO_RELEASED_STALE_PURCHASE");
    expect(native.charge).not.toHaveBeenCalled();
    expect(text()).toContain(SIMPLE_PAY_TEXTS.previousSaleUnchecked);
    expect(props.onBlocked).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "다시 시도" }));
    await pass(500); // past the duplicate-scan window
    await wedge(CODE);
    expect(native.settle).toHaveBeenCalledTimes(2);
    expect(native.charge).toHaveBeenCalledWith(4500, CODE);
  });

  it("takes a scan without Enter 150 ms after its last key, and only the keys of the last burst", async () => {
    render(dialog());
    // The helper waits 10 ms after each key: the settle time runs from there.
    await wedge("1234", { enter: false, gapMs: 10 });
    await pass(115); // 125 ms since the last key: the next key starts a new scan
    await wedge(CODE.slice(4), { enter: false, gapMs: 10 });
    await pass(139);
    expect(native.charge).not.toHaveBeenCalled();
    await pass(1);
    expect(native.charge).toHaveBeenCalledWith(4500, CODE.slice(4));
  });

  it("refuses a code that is no payment barcode, with an incident of its shape", async () => {
    render(dialog());
    await wedge("12-45");
    expect(native.charge).not.toHaveBeenCalled();
    expect(native.incidents).toEqual([
      ["barcode_rejected:naverpay:len=5 chars=digit,symbol", 4500, "easy"],
    ]);
    expect(text()).toContain("결제 바코드를 읽지 못했습니다");
    fireEvent.click(screen.getByRole("button", { name: "다시 시도" }));
    await wedge(CODE);
    expect(native.charge).toHaveBeenCalledWith(4500, CODE);
  });

  it("takes the serial scanner's lines as scans", async () => {
    render(dialog({ brandKey: "payco" }));
    await pass(0);
    await act(async () => native.serial?.(CODE));
    await pass(0);
    expect(native.charge).toHaveBeenCalledWith(4500, CODE);
  });

  it.each([
    ["kakaopay", "ONNURI12345678", "온누리상품권은 이지페이 탭을 이용해주세요", 0],
    ["naverpay", "ONNURI12345678", "결제가 완료되었습니다", 1],
    ["kakaopay", "onnuri12345678", "온누리상품권은 이지페이 탭을 이용해주세요", 0],
  ])("%s with %s shows %j", async (brandKey, code, shown, charges) => {
    render(dialog({ brandKey }));
    await wedge(code);
    expect(text()).toContain(shown);
    expect(native.charge).toHaveBeenCalledTimes(charges);
  });

  it("lets the checkout take a voucher-like code over, and charges what it leaves", async () => {
    let decide: (taken: boolean) => void = () => {};
    const detectGifticon = vi.fn(() => new Promise<boolean>((resolve) => (decide = resolve)));
    render(dialog({ detectGifticon }));
    await wedge("751234567890");
    expect(text()).toContain("바코드 확인 중...");
    await act(async () => decide(true));
    expect(native.charge).not.toHaveBeenCalled();

    cleanup();
    render(dialog({ detectGifticon: async () => false }));
    await wedge("751234567890");
    expect(native.charge).toHaveBeenCalledWith(4500, "751234567890");
  });

  it.each([
    {
      name: "definite decline: its message, retry back to scanning",
      answer: decline("RS04:5001", "한도 초과"),
      shown: "한도 초과",
      retry: true,
      blocked: null,
    },
    {
      name: "runner time-out: the checkout is told at once",
      answer: decline("TERMINAL_CHECKOUT_TIMEOUT", "단말 응답 시간 초과"),
      shown: "단말 응답 시간 초과",
      retry: true,
      blocked: "단말 응답 시간 초과",
    },
    {
      name: "ambiguous failure not found in the last transaction: blocked",
      answer: decline("EASYCARD_TIMEOUT", "응답 없음"),
      shown: SIMPLE_PAY_TEXTS.uncertain,
      retry: false,
      blocked: SIMPLE_PAY_TEXTS.blocked,
    },
  ])("$name", async ({ answer, shown, retry, blocked }) => {
    native.charge = vi.fn(async () => answer);
    render(dialog());
    await wedge(CODE);
    expect(text()).toContain(shown);
    expect(screen.queryByRole("button", { name: "다시 시도" }) !== null).toBe(retry);
    if (blocked) expect(props.onBlocked).toHaveBeenCalledWith(blocked);
    else expect(props.onBlocked).not.toHaveBeenCalled();
    if (retry) {
      fireEvent.click(screen.getByRole("button", { name: "다시 시도" }));
      expect(text()).toContain("바코드 리더기에 스캔해 주세요");
    }
  });

  it("settles an ambiguous failure by the terminal's last transaction", async () => {
    native.charge = vi.fn(async () => decline("EASYCARD_TIMEOUT", "응답 없음"));
    native.resend = vi.fn(async () => approval());
    render(dialog());
    await wedge(CODE);
    expect(
      native.incidents.some(([s]) =>
        s.startsWith("diag:EASYCARD_TIMEOUT:naverpay:len=18,chars=digit:scan=enter,k18"),
      ),
    ).toBe(true);
    await pass(1_500);
    expect(props.onComplete).toHaveBeenCalledWith(
      expect.objectContaining({ approval_no: "30012345" }),
      7,
      4500,
      "easy",
    );
    expect(props.onBlocked).not.toHaveBeenCalled();
  });

  it("confirms an approval without evidence only by the same transaction", async () => {
    native.charge = vi.fn(async () => approval({ approval_no: "" }));
    native.resend = vi.fn(async () => approval({ transaction_id: "T-OTHER" }));
    render(dialog());
    await wedge(CODE);
    expect(text()).toContain(SIMPLE_PAY_TEXTS.uncertain);
    expect(props.onBlocked).toHaveBeenCalledWith(SIMPLE_PAY_TEXTS.uncertain);

    cleanup();
    native.resend = vi.fn(async () => approval({ card_name: null }));
    render(dialog());
    await wedge(CODE);
    await pass(1_500);
    expect(props.onComplete).toHaveBeenCalledWith(
      expect.objectContaining({ approval_no: "30012345", card_name: "카카오페이" }),
      7,
      4500,
      "easy",
    );
  });

  it("records an approval as detached when the dialog closes during its success view", async () => {
    const view = render(dialog());
    await wedge(CODE);
    expect(text()).toContain("결제가 완료되었습니다");
    await pass(500);
    view.rerender(dialog({ open: false }));
    await pass(1_500);
    expect(props.onComplete).not.toHaveBeenCalled();
    expect(native.incidents).toEqual([["detached_approval", 4500, "easy"]]);
  });

  it("only records an answer that comes after the dispatch ended", async () => {
    native.charge = vi.fn(async () => {
      active = false;
      return approval();
    });
    render(dialog());
    await wedge(CODE);
    expect(text()).toContain(SIMPLE_PAY_TEXTS.detached);
    expect(native.incidents.map(([s]) => s)).toEqual(["detached_result"]);
    await pass(1_500);
    expect(props.onComplete).not.toHaveBeenCalled();
  });
});

describe("SimplePayModal, tap brands", () => {
  it.each([
    ["samsungpay", "credit", "card", "카드 리더기의 삼성페이 인식부에 가까이 대 주세요"],
    ["applepay", "easy", "easy", "카드 단말기에 가까이 대 주세요"],
  ])(
    "%s charges at the card reader as %s at once",
    async (brandKey, paymentMethod, method, prompt) => {
      let answer: (r: PaymentResponse) => void = () => {};
      native.card = vi.fn(() => new Promise((resolve) => (answer = resolve)));
      render(dialog({ brandKey }));
      await pass(0);
      expect(text()).toContain(prompt);
      // The idle countdown holds while the charge runs, and no longer once the dialog is gone.
      expect(isCriticalWorkActive()).toBe(true);
      expect(native.card).toHaveBeenCalledWith({
        amount: 4500,
        payment_method: paymentMethod,
        installment: 0,
      });
      await act(async () => answer(approval()));
      await pass(1_500);
      expect(props.onComplete).toHaveBeenCalledWith(expect.anything(), 7, 4500, method);
      expect(native.charge).not.toHaveBeenCalled();
      cleanup();
      expect(isCriticalWorkActive()).toBe(false);
    },
  );
});
