import { afterEach, describe, expect, it, vi } from "vitest";
import type { BackendClient } from "../../shell/backendClient";
import type { PaymentResponse } from "../../shell/commands";
import { isCriticalWorkActive } from "../../shell/criticalWork";
import { createTerminalIncidentReporter } from "../../shared/payment/incidentReporter";
import { incident } from "../../shared/payment/testing/incidents";
import type { GiftVoucher } from "../checkoutTypes";
import { createVoucherSideEffects } from "../gifticon/voucherSideEffects";
import type { Stage } from "../stages";
import type { CheckoutSession } from "./CheckoutSession";
import {
  beginCardPurchaseRecord,
  cardCancel,
  commitAfterApproval,
  definiteRejection,
  onDialogBlocked,
} from "./commit";
import { simplePayCompletion, storePrepaidCommit, zeroAmountCommit } from "./directCommits";
import { approvalFor, flush, harness, latte, saleOf, type Harness } from "./testing";

const AMOUNT = 4_500;

/** A card sale up to the charge: a dispatch and its purchase record. */
async function dispatched(h: Harness): Promise<number> {
  const n = h.session.beginDispatch();
  h.session.update({ cardOpen: true });
  await beginCardPurchaseRecord(h.session, AMOUNT);
  return n;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("the commit after a card approval", () => {
  it("keeps the purchase record in step and hands the order to the completion screen", async () => {
    const h = harness();
    const n = await dispatched(h);
    const record = h.log.live!;
    expect(record.state).toBe("dispatching");
    expect(record.commitPayload).toMatchObject({
      total: AMOUNT,
      clientOrderId: record.clientOrderId,
    });

    const r = approvalFor(AMOUNT);
    await commitAfterApproval(h.session, r, n, AMOUNT, "card");

    expect(h.log.writes.map((w) => w.state)).toEqual(["dispatching", "approved", "committing"]);
    expect(h.log.writes[1].approval).toEqual({
      approval_no: "12345678",
      transaction_id: "000000000001",
      transaction_date: "250101120002",
      card_name: "신한카드",
    });
    expect(h.log.live).toBeNull();
    expect(h.orders).toHaveLength(1);
    const order = h.orders[0];
    expect(order.clientOrderId).toBe(record.clientOrderId);
    expect(order.cardInfo?.kicc_terminal).toMatchObject({
      approval_no: "12345678",
      payment_method: "credit",
      evidence_status: "complete",
    });
    expect(h.navigate).toHaveBeenCalledWith(
      "/complete",
      expect.objectContaining({
        orderNumber: "A-001",
        totalAmount: AMOUNT,
        paymentMethod: "card",
        paymentResult: r,
        b2bReconciliationRequired: false,
        cashReceiptDetailLines: [],
      }),
    );
    expect(h.session.view).toMatchObject({
      cardOpen: false,
      uiLocked: false,
      dispatchGeneration: null,
    });
    expect(isCriticalWorkActive()).toBe(false);

    // The same approval delivered again never makes a second order.
    await commitAfterApproval(h.session, r, h.session.beginDispatch(), AMOUNT, "card");
    expect(h.orders).toHaveLength(1);
  });

  const unclean = approvalFor(AMOUNT, { raw_response: { RQ01: "D1", RQ07: "4500", RS04: "0001" } });
  it.each([
    ["an abandoned dispatch", -1, approvalFor(AMOUNT), AMOUNT, "detached_approval", null],
    [
      "an approval without a clean terminal code",
      0,
      unclean,
      AMOUNT,
      "approval_rejected_at_commit",
      "결제 승인을 확인하지 못해 주문을 접수하지 않았습니다.",
    ],
    [
      "an approval of another amount",
      0,
      approvalFor(5_000),
      5_000,
      "approval_rejected_at_commit",
      "결제금액이 변경되어 주문을 접수하지 않았습니다.",
    ],
  ] as const)("%s never becomes an order", async (_what, offset, r, amount, state, reason) => {
    const h = harness();
    const n = await dispatched(h);
    const block = vi.spyOn(h.session, "blockPayment");
    await commitAfterApproval(h.session, r, n + offset, amount, "card");
    await flush();
    expect(h.orders).toHaveLength(0);
    expect(h.incidents.map((i) => i.state)).toContain(state);
    if (reason) {
      expect(block).toHaveBeenCalledWith(reason);
      // The deferral took the record to head office at once.
      expect(h.log.archive.map((a) => a.reason)).toContain("KIOSK_AUTO_DEFERRED_RECONCILIATION");
      expect(h.navigate).toHaveBeenCalledWith("/menu");
    } else {
      expect(block).not.toHaveBeenCalled();
    }
  });

  it("an approval without its transaction id blocks further payment instead of committing", async () => {
    const h = harness();
    const n = await dispatched(h);
    await commitAfterApproval(
      h.session,
      approvalFor(AMOUNT, { transaction_id: " " }),
      n,
      AMOUNT,
      "card",
    );
    expect(h.orders).toHaveLength(0);
    expect(h.session.view.sideEffectBlock).toContain(
      "결제 응답이 불완전해 자동 취소에 필요한 정보를 확인할 수 없습니다.",
    );
    expect(h.session.view.cardOpen).toBe(false);
  });

  it("without a purchase record the approval is kept for head office", async () => {
    const h = harness();
    const n = h.session.beginDispatch();
    await commitAfterApproval(h.session, approvalFor(AMOUNT), n, AMOUNT, "card");
    expect(h.orders).toHaveLength(0);
    expect(h.session.view.paymentBlock).toContain(
      "결제 승인은 받았지만 복구 주문 정보를 저장하지 못했습니다.",
    );
    expect(h.session.lastCardApproval?.amount).toBe(AMOUNT);
  });

  it("a refused order is cancelled at the terminal and the customer may pay again", async () => {
    const h = harness();
    h.setOrderResult({ success: false, error: "MENU_SOLD_OUT: 카페라떼 메뉴가 품절되었습니다." });
    const n = await dispatched(h);
    await commitAfterApproval(h.session, approvalFor(AMOUNT), n, AMOUNT, "card");
    expect(h.terminal.cancelCard).toHaveBeenCalledWith(
      "12345678",
      "000000000001",
      "250101120002",
      AMOUNT,
    );
    expect(h.log.writes.map((w) => w.state)).toEqual([
      "dispatching",
      "approved",
      "committing",
      "manual_review",
    ]);
    expect(h.log.writes[3].reason).toBe("TERMINAL_CANCELLATION_STARTED:주문 생성 실패");
    expect(h.log.live).toBeNull();
    expect(h.session.view.errorText).toBe(
      "주문 생성 실패: 결제를 자동 취소했습니다. (사유: MENU_SOLD_OUT)",
    );
    expect(h.incidents.map((i) => i.state.split(":")[0])).toEqual([
      "order_create_failed",
      "order_create_failed_auto_cancelled",
    ]);
    expect(h.session.isBlocked()).toBe(false);
    expect(h.session.view).toMatchObject({
      cardOpen: false,
      uiLocked: false,
      dispatchGeneration: null,
    });
  });

  it.each([
    ["card", "cancelCard", "주문 생성 실패: 결제를 자동 취소했습니다. (사유: MENU_SOLD_OUT)"],
    ["easy", "cancelSimple", "MENU_SOLD_OUT 주문 생성 실패: 결제를 자동 취소했습니다."],
  ] as const)(
    "a refused %s order is cancelled and the screen freed though the evidence journal stalls",
    async (method, command, shown) => {
      vi.useFakeTimers();
      const stalled = createTerminalIncidentReporter({
        storage: () => localStorage,
        context: () => ({ storeId: null, token: null }),
        durable: {
          put: () => new Promise(() => {}),
          list: async () => [],
          acknowledge: async () => undefined,
        },
        send: async () => ({}),
        warn: () => undefined,
      });
      const h = harness(saleOf({ method, brand: method === "easy" ? "kakaopay" : null }), {
        recordIncident: (state) => stalled.record(incident({ state })),
      });
      h.setOrderResult({ success: false, error: "MENU_SOLD_OUT" });
      const n = method === "card" ? await dispatched(h) : h.session.beginDispatch();
      const done =
        method === "card"
          ? commitAfterApproval(h.session, approvalFor(AMOUNT), n, AMOUNT, "card")
          : simplePayCompletion(h.session, approvalFor(AMOUNT), n, AMOUNT, "easy");
      await vi.advanceTimersByTimeAsync(40_000);
      expect(h.terminal[command]).toHaveBeenCalledTimes(1);
      expect(h.session.view).toMatchObject({ uiLocked: false, cardOpen: false, simpleOpen: false });
      expect(h.session.view.errorText).toBe(shown);
      expect(h.session.isRunning()).toBe(false);
      await done;
    },
  );

  it("a cancel that fails at the terminal blocks for head office", async () => {
    const h = harness();
    h.setOrderResult({ success: false, error: "MENU_SOLD_OUT" });
    h.terminal.cancelCard.mockResolvedValueOnce({
      ...approvalFor(0),
      success: false,
      message: "취소 거절",
    });
    const n = await dispatched(h);
    await commitAfterApproval(h.session, approvalFor(AMOUNT), n, AMOUNT, "card");
    expect(h.session.view.sideEffectBlock).toContain(
      "주문 생성 실패: 단말 자동 취소가 실패했습니다 (취소 거절).",
    );
    expect(h.incidents.map((i) => i.state.split(":")[0])).toContain(
      "order_create_failed_auto_cancel_failed",
    );
  });

  it("an unclear commit cancels nothing and blocks with the reconciliation key", async () => {
    const h = harness();
    h.setOrderResult((req) => ({
      success: false,
      commitAmbiguous: true,
      clientOrderId: req.clientOrderId,
      error: "OFFLINE_ORDER_DURABLE_SAVE_FAILED: x",
    }));
    const n = await dispatched(h);
    const clientOrderId = h.log.live!.clientOrderId;
    await commitAfterApproval(h.session, approvalFor(AMOUNT), n, AMOUNT, "card");
    expect(h.terminal.cancelCard).not.toHaveBeenCalled();
    expect(h.session.view.paymentBlock).toContain(`(대사키: ${clientOrderId})`);
    expect(h.session.ambiguousClientOrderId).toBe(clientOrderId);
  });

  it("a definite decline moves the record to manual review and clears it", async () => {
    const h = harness();
    await dispatched(h);
    await definiteRejection(h.session, "CARD_EXPLICIT_REJECTION");
    expect(h.log.writes.map((w) => [w.state, w.reason])).toEqual([
      ["dispatching", undefined],
      ["manual_review", "TERMINAL_CANCELLATION_STARTED:CARD_EXPLICIT_REJECTION"],
    ]);
    expect(h.log.live).toBeNull();
    expect(h.session.isBlocked()).toBe(false);
  });

  it("a record left live is released before the next charge begins its own", async () => {
    const h = harness();
    await dispatched(h);
    const stale = h.log.live!;
    await beginCardPurchaseRecord(h.session, AMOUNT);
    expect(h.log.releases).toEqual([
      "NEW_SALE_AUTO_RELEASED_STALE_PURCHASE",
      "NEW_SALE_AUTO_RELEASED_STALE_PURCHASE",
    ]);
    expect(h.log.archive[0].entry.operationId).toBe(stale.operationId);
    expect(h.log.live?.operationId).not.toBe(stale.operationId);
  });

  it("the dialog's block ends the dispatch and closes the dialogs", () => {
    const h = harness();
    h.session.beginDispatch();
    h.session.update({ cardOpen: true });
    onDialogBlocked(h.session, "결제 결과를 확인하지 못해 주문을 접수하지 않았습니다.");
    expect(h.session.view).toMatchObject({ cardOpen: false, dispatchGeneration: null });
    expect(h.session.view.paymentBlock).toMatch(/^결제 결과를 확인하지 못해/);
  });

  it("the customer's cancel is refused while a commit runs", async () => {
    const h = harness();
    h.session.flags.commit = true;
    await cardCancel(h.session);
    expect(h.session.view.errorText).toBe(
      "주문 저장 결과를 확인하는 중입니다. 완료될 때까지 결제 화면을 유지해 주세요.",
    );
    h.session.flags.commit = false;
    h.session.beginDispatch();
    h.session.update({ cardOpen: true });
    await cardCancel(h.session);
    expect(h.session.view).toMatchObject({ cardOpen: false, uiLocked: false });
  });
});

describe("commits without the card terminal", () => {
  it("an order of nothing to pay is committed at once", async () => {
    const free = { barcodeCode: "FREE", couponDiscount: 10_000, couponLabel: "무료 쿠폰" };
    const h = harness(saleOf({ choices: free }));
    await zeroAmountCommit(h.session, "01012345678");
    expect(h.orders[0]).toMatchObject({
      total: 0,
      discount: AMOUNT,
      customerPhone: "01012345678",
      barcodeCode: "FREE",
    });
    expect(h.navigate).toHaveBeenCalledWith(
      "/complete",
      expect.objectContaining({ totalAmount: 0, memberPhone: "01012345678" }),
    );
  });

  it.each([
    [{ found: true, prepaid_balance: 3_000 }, "선결제 잔액이 부족합니다. (잔액 3,000원)"],
    [{ found: false }, "등록된 회원만 선결제를 사용할 수 있습니다."],
  ])("store credit is refused for %j", async (member, text) => {
    const h = harness(saleOf({ method: "store_prepaid", customerPhone: "01012345678" }));
    h.setRpc(() => ({ data: member, error: null }));
    const stage = h.session.beginStage(h.session.current.snapshotKey);
    await storePrepaidCommit(h.session, undefined, stage);
    expect(h.orders).toHaveLength(0);
    expect(h.session.view.errorText).toBe(text);
  });

  it("store credit pays the whole order", async () => {
    const h = harness(saleOf({ method: "store_prepaid" }));
    h.setRpc(() => ({ data: { found: true, prepaid_balance: 20_000 }, error: null }));
    const stage = h.session.beginStage(h.session.current.snapshotKey);
    await storePrepaidCommit(h.session, "01012345678", stage);
    expect(h.rpcCalls[0]).toMatchObject({
      name: "kiosk_lookup_member",
      params: { p_phone: "01012345678", p_device_order_token: "token" },
    });
    expect(h.orders[0]).toMatchObject({ paymentMethod: "store_prepaid", total: AMOUNT });
    expect(h.navigate).toHaveBeenCalledWith(
      "/complete",
      expect.objectContaining({ paymentMethod: "store_prepaid", totalAmount: AMOUNT }),
    );
  });

  it("a store-credit commit refused by the back end says why", async () => {
    const h = harness(saleOf({ method: "store_prepaid", customerPhone: "01012345678" }));
    h.setRpc(() => ({ data: { found: true, prepaid_balance: 20_000 }, error: null }));
    h.setOrderResult({ success: false, error: "INSUFFICIENT_STORE_PREPAID_BALANCE" });
    await storePrepaidCommit(
      h.session,
      undefined,
      h.session.beginStage(h.session.current.snapshotKey),
    );
    expect(h.session.view.errorText).toBe("선결제 잔액이 부족합니다.");
  });
});

describe("the end of a simple payment", () => {
  it.each([
    ["easy", "cancelSimple"],
    ["card", "cancelCard"],
  ] as const)(
    "an Onnuri approval charged as %s is cancelled with that command",
    async (m, command) => {
      const h = harness(saleOf({ method: "easy", brand: "samsungpay" }));
      const n = h.session.beginDispatch();
      const r = approvalFor(AMOUNT, { card_name: "온누리상품권" });
      await simplePayCompletion(h.session, r, n, AMOUNT, m);
      expect(h.terminal[command]).toHaveBeenCalledTimes(1);
      expect(h.orders).toHaveLength(0);
      expect(h.session.view.errorText).toBe(
        "온누리상품권은 이지페이 탭을 이용해주세요 승인된 결제는 자동 취소했습니다.",
      );
    },
  );

  it("a refused order after a simple payment only warns: the approval stays for head office", async () => {
    const h = harness(saleOf({ method: "easy", brand: "kakaopay" }));
    h.terminal.cancelSimple.mockRejectedValueOnce(new Error("EASYCARD_TIMEOUT"));
    h.setOrderResult({ success: false, error: "MENU_SOLD_OUT" });
    const n = h.session.beginDispatch();
    await simplePayCompletion(h.session, approvalFor(AMOUNT), n, AMOUNT, "easy");
    expect(h.orders[0].clientOrderId).toBeUndefined();
    expect(h.session.isBlocked()).toBe(false);
    expect(h.session.view.errorText).toBe(
      "MENU_SOLD_OUT 자동 취소 완료 여부를 KICC 로그에 남겼습니다. 처음 화면으로 돌아갈 수 있습니다.",
    );
    expect(h.incidents.map((i) => i.state)).toContain("order_not_confirmed");
    await flush();
  });
});

const ORDER_ID = "44444444-4444-4444-8444-444444444444";
const GIFT: GiftVoucher = {
  couponNum: "8012345678901234",
  compCode: "G02",
  couponType: "02",
  couponName: "금액권",
  requestedAmount: 2_000,
};

/** The sale's voucher side effects against a broker and a terminal that grant everything. */
function voucherAtBroker(calls: { processType: unknown; couponNum: unknown }[]) {
  const receipt: PaymentResponse = {
    ...approvalFor(0),
    approval_no: "C100",
    transaction_id: "T100",
    card_no: "01012345678",
  };
  return (session: () => CheckoutSession) =>
    createVoucherSideEffects<Stage>({
      client: () =>
        ({
          functions: {
            invoke: async (_name: string, { body }: { body: Record<string, unknown> }) => {
              calls.push({ processType: body.processType, couponNum: body.couponNum });
              return body.processType === "L2"
                ? { data: { ok: true }, error: null }
                : {
                    data: {
                      ok: true,
                      originalAuthCode: "OA2",
                      vendor: { ResultCode: "0000", BrandAuthCode: "BA1" },
                    },
                    error: null,
                  };
            },
          },
        }) as unknown as BackendClient,
      isOnline: () => true,
      device: () => ({ storeId: session().current.storeId, deviceOrderToken: "token" }),
      isStageCurrent: (stage) => session().isStageCurrent(stage),
      voucher: () => session().current.amounts.voucherRedemption,
      cashReceiptPurpose: () => "00",
      sideEffectBlock: () => session().view.sideEffectBlock,
      blockForSideEffects: (reason) => session().blockForSideEffects(reason),
      removeVoucher: () =>
        session().setSale(
          saleOf({ method: "easy", brand: "kakaopay", choices: { voucher: null } }),
        ),
      clientOrderId: () => session().purchase?.clientOrderId ?? null,
      isNativeShell: () => true,
      requestCashReceipt: async () => receipt,
      cancelCashReceipt: async () => receipt,
      requestIdentifierInput: async () => ({
        success: true,
        identifier: "01012345678",
        message: "",
        raw_response: {},
      }),
      recordIncident: (state, amount, method, result, ids) =>
        session().deps.recordIncident(state, amount, method, result, null, null, ids),
      archiveEntry: async () => undefined,
      newId: () => crypto.randomUUID(),
      now: () => new Date(),
    });
}

describe("a simple payment whose order commit is unclear", () => {
  const unclear = {
    success: false,
    commitAmbiguous: true,
    clientOrderId: ORDER_ID,
    error: "OFFLINE_ORDER_DURABLE_SAVE_FAILED",
  };

  it("names the order it may have made in its warning event", async () => {
    const h = harness(saleOf({ method: "easy", brand: "kakaopay" }));
    h.setOrderResult(unclear);
    const n = h.session.beginDispatch();
    await simplePayCompletion(h.session, approvalFor(AMOUNT), n, AMOUNT, "easy");
    expect(h.incidents.find((i) => i.state === "order_not_confirmed")?.ids).toEqual({
      clientOrderId: ORDER_ID,
    });
  });

  it("hands the voucher it redeemed to head office: never released, never used for another order", async () => {
    const calls: { processType: unknown; couponNum: unknown }[] = [];
    const easy = { method: "easy" as const, brand: "kakaopay" };
    const h = harness(saleOf({ ...easy, choices: { voucher: GIFT } }), {
      voucher: voucherAtBroker(calls),
    });
    const { voucher } = h.session.deps;
    const stage = h.session.beginStage(h.session.current.snapshotKey);
    expect(await voucher.issueCashReceipt(stage)).toEqual({ ok: true });
    expect(await voucher.redeem(stage)).toEqual({ ok: true });
    h.session.endStage(stage);
    const toPay = h.session.current.amounts.amountToPay;
    expect(toPay).toBe(AMOUNT - 2_000);
    h.setOrderResult(unclear);
    const n = h.session.beginDispatch();
    await simplePayCompletion(h.session, approvalFor(toPay), n, toPay, "easy");

    const handed = h.incidents.find((i) => i.state === "gifticon_redeem_unconfirmed");
    expect(handed).toMatchObject({ amount: 2_000, ids: { clientOrderId: ORDER_ID } });
    expect(voucher.redeemedData()).toBeNull();
    expect(voucher.pendingCashReceipt()).toBeNull();
    expect(h.session.current.choices.voucher).toBeNull();
    expect(h.session.view).toMatchObject({ uiLocked: false, dispatchGeneration: null });

    // The next sale starts without it, and the customer leaving releases nothing.
    const next = h.session.beginStage(h.session.current.snapshotKey);
    expect(await voucher.redeem(next)).toEqual({ ok: true });
    expect(voucher.checkRedemption()).toEqual({ ok: true, value: null });
    await voucher.abandon();
    expect(calls.map((c) => c.processType)).toEqual(["L1"]);
  });
});

describe("what the store pushes during a charge", () => {
  const TAKEOUT_PRICES = new Map([[latte.menuId, 4_000]]);
  type Pushed = { takeoutPrices: ReadonlyMap<string, number>; orderMode: string };

  /** What the screen does on every render: price the sale from the inputs the session lets through. */
  function render(h: Harness, live: Pushed, chosen: "dine-in" | "takeout"): number {
    const inputs = h.session.pricingInputs(live);
    const dining = inputs.orderMode === "takeout_only" ? "takeout" : chosen;
    h.session.setSale(saleOf({ dining, takeoutPrices: inputs.takeoutPrices }));
    return h.session.current.amounts.amountToPay;
  }

  it.each<[string, "dine-in" | "takeout", Pushed, Pushed]>([
    [
      "a takeout price update",
      "takeout",
      { takeoutPrices: new Map(), orderMode: "default" },
      { takeoutPrices: TAKEOUT_PRICES, orderMode: "default" },
    ],
    [
      "the store's order mode",
      "dine-in",
      { takeoutPrices: TAKEOUT_PRICES, orderMode: "default" },
      { takeoutPrices: TAKEOUT_PRICES, orderMode: "takeout_only" },
    ],
  ])("%s waits until the charge and its commit are over", async (_what, chosen, before, after) => {
    const h = harness();
    expect(render(h, before, chosen)).toBe(AMOUNT);
    const n = await dispatched(h);
    expect(render(h, after, chosen)).toBe(AMOUNT);
    h.setOrderResult(() => {
      // Pushed again while the order is being stored.
      expect(render(h, after, chosen)).toBe(AMOUNT);
      return {
        success: true,
        orderId: "33333333-3333-4333-8333-333333333333",
        orderNumber: "A-002",
      };
    });
    await commitAfterApproval(h.session, approvalFor(AMOUNT), n, AMOUNT, "card");
    expect(h.session.isBlocked()).toBe(false);
    expect(h.orders[0]).toMatchObject({ total: AMOUNT });
    expect(h.navigate).toHaveBeenCalledWith(
      "/complete",
      expect.objectContaining({ totalAmount: AMOUNT }),
    );
    // Once the sale is over the store's update applies.
    expect(render(h, after, chosen)).toBe(4_000);
  });

  it("applies at once when no charge is on its way, and after a block ends the dispatch", () => {
    const h = harness();
    const before = { takeoutPrices: new Map(), orderMode: "default" };
    const after = { takeoutPrices: TAKEOUT_PRICES, orderMode: "default" };
    expect(render(h, after, "takeout")).toBe(4_000);
    expect(render(h, before, "takeout")).toBe(AMOUNT);
    h.session.beginDispatch();
    expect(render(h, after, "takeout")).toBe(AMOUNT);
    onDialogBlocked(h.session, "결제 결과를 확인하지 못해 주문을 접수하지 않았습니다.");
    expect(render(h, after, "takeout")).toBe(4_000);
  });
});
