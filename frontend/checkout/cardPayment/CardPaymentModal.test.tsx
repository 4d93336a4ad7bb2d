import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PaymentResponse } from "../../shell/commands";
import { isCriticalWorkActive } from "../../shell/criticalWork";
import { forgetChargeAnswersForTests, noteChargeAnswer } from "../../shared/payment/chargeAnswers";
import type { PaymentModuleReadiness } from "../../shared/payment/paymentModuleReadiness";
import { renderKiosk } from "../../shell/testing/renderKiosk";
import { commitAfterApproval } from "../session/commit";
import { approvalFor, harness, latte, saleOf } from "../session/testing";
import { CardPaymentModal } from "./CardPaymentModal";
import { CARD_TEXTS } from "./cardTexts";
import type { CardPaymentOps } from "./useCardPayment";

const SENT_AT = new Date(2025, 0, 1, 12, 0, 0).getTime();

const approval = (over: Partial<PaymentResponse> = {}) => approvalFor(4_500, over);

const decline = (code: string | undefined, message = "거래가 거절되었습니다"): PaymentResponse => ({
  success: false,
  error_code: code,
  approval_no: null,
  transaction_id: null,
  transaction_date: null,
  card_name: null,
  card_no: null,
  message,
});

const ready: PaymentModuleReadiness = {
  summary: "KICC 결제 모듈 정상 실행 중.",
  needsAttention: false,
} as PaymentModuleReadiness;

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(over: Partial<CardPaymentOps> = {}, props: { generation?: number | null } = {}) {
  const charge = deferred<PaymentResponse>();
  const ops: CardPaymentOps = {
    isNative: () => true,
    ensureReady: vi.fn(async () => ready),
    charge: vi.fn(() => charge.promise),
    lastTransaction: vi.fn(async () => decline("NONE")),
    record: vi.fn(),
    now: () => SENT_AT,
    log: () => undefined,
    ...over,
  };
  const handlers = {
    onComplete: vi.fn(),
    onCancel: vi.fn(),
    onBlocked: vi.fn(),
    onBeforeDispatch: vi.fn(async () => undefined),
    onDefinitiveFailure: vi.fn(),
  };
  const first = props.generation === undefined ? 7 : props.generation;
  const element = (open: boolean, generation: number | null = first, amount = 4_500) => (
    <CardPaymentModal
      open={open}
      amount={amount}
      dispatchGeneration={generation}
      ops={ops}
      {...handlers}
    />
  );
  const view = renderKiosk(element(true));
  return {
    ops,
    charge,
    handlers,
    rerender: (open: boolean, g?: number | null, amount?: number) =>
      view.redraw(element(open, g, amount)),
  };
}

const dialogView = () => screen.getByTestId("card-payment-dialog").getAttribute("data-view");

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  localStorage.clear();
  forgetChargeAnswersForTests();
});

describe("CardPaymentModal", () => {
  it("checks the module, writes the record before the charge and delivers an approval after 1.5 s", async () => {
    const { ops, charge, handlers } = setup();
    expect(dialogView()).toBe("checking");
    expect(screen.getByText("결제 모듈을 준비하고 있습니다.", { exact: false })).toBeTruthy();
    await settle();
    expect(dialogView()).toBe("insert");
    expect(screen.getByText("카드를 투입해 주세요")).toBeTruthy();
    expect(screen.getByTestId("card-amount").textContent).toBe("4,500원");
    expect(handlers.onBeforeDispatch).toHaveBeenCalledTimes(1);
    expect(ops.charge).toHaveBeenCalledWith({
      amount: 4_500,
      payment_method: "card",
      installment: 0,
    });
    expect(isCriticalWorkActive()).toBe(true);

    charge.resolve(approval());
    await settle();
    expect(dialogView()).toBe("success");
    expect(screen.getByText("결제가 완료되었습니다")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1_499));
    expect(handlers.onComplete).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(handlers.onComplete).toHaveBeenCalledWith(
      expect.objectContaining({ approval_no: "12345678" }),
      7,
      4_500,
    );
  });

  it("hands the checkout the amount it charged: a total that moved meanwhile is refused", async () => {
    const h = harness();
    const n = h.session.beginDispatch();
    const block = vi.spyOn(h.session, "blockPayment");
    const { charge, handlers, rerender } = setup({}, { generation: n });
    handlers.onComplete.mockImplementation((r: PaymentResponse, g: number, amount: number) =>
      commitAfterApproval(h.session, r, g, amount, "card"),
    );
    await settle();
    // The total moves under the charge (nothing the checkout holds back).
    h.session.setSale(saleOf({ items: [{ ...latte, qty: 2 }] }));
    rerender(true, n, 9_000);
    charge.resolve(approval());
    await settle();
    await act(async () => vi.advanceTimersByTime(1_500));
    await settle();
    expect(handlers.onComplete).toHaveBeenCalledWith(expect.anything(), n, 4_500);
    expect(block).toHaveBeenCalledWith("결제금액이 변경되어 주문을 접수하지 않았습니다.");
    expect(h.orders).toHaveLength(0);
  });

  it.each([
    [
      "the customer cancelled at the terminal",
      "01",
      "결제가 취소되었습니다",
      "다시 결제하시려면 '다시 시도'를 눌러 주세요.",
    ],
    ["the card company declined", "8760", "결제 실패", "[8760] 한도초과"],
  ])(
    "%s: retry and cancel are offered and the checkout hears a definite failure",
    async (_n, code, heading, text) => {
      const { ops, charge, handlers } = setup();
      await settle();
      charge.resolve(decline(code, code === "01" ? "사용자 취소" : "한도초과"));
      await settle();
      expect(dialogView()).toBe("error");
      expect(screen.getByText(heading)).toBeTruthy();
      expect(screen.getByText(text)).toBeTruthy();
      expect(handlers.onDefinitiveFailure).toHaveBeenCalledTimes(1);
      expect(handlers.onBlocked).not.toHaveBeenCalled();
      expect(ops.lastTransaction).not.toHaveBeenCalled();
      // The customer decides now: the idle countdown runs again.
      expect(isCriticalWorkActive()).toBe(false);

      fireEvent.click(screen.getByRole("button", { name: "결제 취소" }));
      expect(handlers.onCancel).toHaveBeenCalledTimes(1);
      fireEvent.click(screen.getByRole("button", { name: "다시 시도" }));
      await settle();
      expect(ops.ensureReady).toHaveBeenCalledTimes(2);
      expect(handlers.onBeforeDispatch).toHaveBeenCalledTimes(2);
      expect(ops.charge).toHaveBeenCalledTimes(2);
    },
  );

  it("an agent time-out whose last transaction is this charge is delivered as its approval", async () => {
    const recovered = approval({ message: "직전거래" });
    const { ops, charge, handlers } = setup({ lastTransaction: vi.fn(async () => recovered) });
    await settle();
    charge.resolve(decline("EASYCARD_TIMEOUT", "EasyCardK 응답 시간 초과"));
    await settle();
    expect(ops.lastTransaction).toHaveBeenCalledTimes(1);
    expect(dialogView()).toBe("success");
    await act(async () => vi.advanceTimersByTime(1_500));
    expect(handlers.onComplete).toHaveBeenCalledWith(recovered, 7, 4_500);
    expect(handlers.onDefinitiveFailure).not.toHaveBeenCalled();
  });

  // The previous customer's approval of the same amount, two seconds before this
  // charge was sent: inside the lookup's window, but already another charge's.
  const previous = approval({ approval_no: "55550001", transaction_date: "250101115958" });
  it.each<[string, PaymentResponse, boolean]>([
    [
      "another amount",
      approval({ raw_response: { RQ01: "D1", RQ07: "9000", RS04: "0000" } }),
      false,
    ],
    [
      "a cancellation",
      approval({ raw_response: { RQ01: "D4", RQ07: "4500", RS04: "0000" } }),
      false,
    ],
    ["an approval from before the charge", approval({ transaction_date: "250101115950" }), false],
    ["the approval of the charge before", previous, true],
  ])(
    "an ambiguous failure whose last transaction is %s blocks without buttons",
    async (_n, last, answeredBefore) => {
      if (answeredBefore) noteChargeAnswer(last);
      const { charge, handlers } = setup({ lastTransaction: vi.fn(async () => last) });
      await settle();
      charge.resolve(decline("EASYCARD_TIMEOUT"));
      await settle();
      expect(dialogView()).toBe("error");
      expect(screen.getByText(CARD_TEXTS.blocked)).toBeTruthy();
      expect(screen.queryByRole("button")).toBeNull();
      expect(handlers.onBlocked).toHaveBeenCalledWith(CARD_TEXTS.blocked);
      expect(handlers.onDefinitiveFailure).not.toHaveBeenCalled();
      await act(async () => vi.advanceTimersByTime(1_500));
      expect(handlers.onComplete).not.toHaveBeenCalled();
    },
  );

  it("the runner's time-out is blocked at once without asking the terminal", async () => {
    const { ops, charge, handlers } = setup();
    await settle();
    charge.resolve({ ...decline("TERMINAL_CHECKOUT_TIMEOUT", "결제 결과를 확인하지 못했습니다.") });
    await settle();
    expect(ops.lastTransaction).not.toHaveBeenCalled();
    expect(handlers.onBlocked).toHaveBeenCalledWith("결제 결과를 확인하지 못했습니다.");
  });

  it.each([
    ["cannot be written", "PURCHASE_WAL_WRITE_FAILED:disk full", CARD_TEXTS.purchaseRecordFailed],
    [
      "of a lost sale is not yet checked at the terminal",
      "PURCHASE_WAL_TERMINAL_UNCHECKED",
      CARD_TEXTS.previousSaleUnchecked,
    ],
  ])("a purchase record that %s sends nothing and may be retried", async (_n, cause, shown) => {
    const { ops, handlers } = setup();
    handlers.onBeforeDispatch.mockRejectedValueOnce(new Error(cause));
    await settle();
    expect(ops.charge).not.toHaveBeenCalled();
    expect(screen.getByText(shown)).toBeTruthy();
    expect(handlers.onBlocked).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "다시 시도" }));
    await settle();
    expect(ops.charge).toHaveBeenCalledTimes(1);
  });

  it("a module that needs attention shows its summary with retry and cancel", async () => {
    setup({
      ensureReady: async () => ({ ...ready, needsAttention: true, summary: "EzCardCA 기동 실패" }),
    });
    await settle();
    expect(screen.getByText(/EzCardCA 기동 실패/).textContent).toContain(CARD_TEXTS.moduleNotReady);
    expect(screen.getByRole("button", { name: "다시 시도" })).toBeTruthy();
  });

  it("a readiness stage time-out blocks the sale", async () => {
    const { handlers, ops } = setup({
      ensureReady: async () => {
        throw new Error("CHECKOUT_STAGE_TIMEOUT:terminal_preparation");
      },
    });
    await settle();
    expect(handlers.onBlocked).toHaveBeenCalledWith(CARD_TEXTS.preparationTimeout);
    expect(ops.record).toHaveBeenCalledWith("preparation_timeout", 4_500);
  });

  it("without a current dispatch nothing is charged", async () => {
    const { ops, handlers } = setup({}, { generation: null });
    await settle();
    expect(ops.charge).not.toHaveBeenCalled();
    expect(handlers.onBlocked).toHaveBeenCalledWith(CARD_TEXTS.dispatchExpired);
    expect(screen.queryByRole("button")).toBeNull();
  });

  it.each([
    ["the dialog closed", (rerender: (open: boolean) => void) => rerender(false)],
    ["the customer left the screen", () => cleanup()],
  ])("an approval that arrives after %s is only recorded as detached", async (_n, abandon) => {
    const { ops, charge, handlers, rerender } = setup();
    await settle();
    abandon(rerender);
    charge.resolve(approval());
    await settle();
    await act(async () => vi.advanceTimersByTime(2_000));
    expect(handlers.onComplete).not.toHaveBeenCalled();
    expect(ops.record).toHaveBeenCalledWith(
      "detached_result",
      4_500,
      expect.objectContaining({ success: true }),
    );
  });

  it("an approval whose dispatch ended during the success view is recorded as a detached approval", async () => {
    const { ops, charge, handlers, rerender } = setup();
    await settle();
    charge.resolve(approval());
    await settle();
    rerender(true, 8);
    await act(async () => vi.advanceTimersByTime(1_500));
    expect(handlers.onComplete).not.toHaveBeenCalled();
    expect(ops.record).toHaveBeenCalledWith(
      "detached_approval",
      4_500,
      expect.objectContaining({ success: true }),
    );
  });
});
