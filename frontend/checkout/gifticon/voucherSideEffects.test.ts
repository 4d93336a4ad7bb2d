import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BackendClient } from "../../shell/backendClient";
import type { IdentifierResult, PaymentResponse } from "../../shell/commands";
import {
  createVoucherSideEffects,
  VOUCHER_TEXTS as T,
  type VoucherSideEffectDeps,
} from "./voucherSideEffects";

const STORE = "6cebf258-e375-44b1-9b23-24cdb796384b";
const ORDER = "0b8a3f4e-2c1d-4e5f-8a9b-0c1d2e3f4a5b";
const VOUCHER = { couponNum: "8012345678901234", compCode: "G02", couponType: "02", amount: 5000 };

const redeemed = {
  data: {
    ok: true,
    originalAuthCode: "OA2",
    vendor: { ResultCode: "0000", BrandAuthCode: "BA1", BalPrice: "15000" },
  },
  error: null,
};

function receiptAnswer(extra: Partial<PaymentResponse> = {}): PaymentResponse {
  return {
    success: true,
    approval_no: "C100",
    transaction_id: "T100",
    transaction_date: "260107123451",
    card_no: "010****5678",
    card_name: null,
    message: "정상",
    raw_response: { RS04: "0000" },
    ...extra,
  };
}

/** A sale at the checkout: the broker through the function, the terminal, the block and the evidence. */
function sale() {
  const s = {
    stage: 1,
    online: true,
    voucher: VOUCHER as typeof VOUCHER | null,
    purpose: "00" as "none" | "00" | "01",
    block: null as string | null,
    invoke: vi.fn<(name: string, opts: { body: Record<string, unknown> }) => Promise<unknown>>(
      async (_n, { body }) =>
        body.processType === "L2" ? { data: { ok: true }, error: null } : redeemed,
    ),
    issue: vi.fn(async (): Promise<PaymentResponse> => receiptAnswer()),
    cancel: vi.fn(async (): Promise<PaymentResponse> => receiptAnswer({ approval_no: "C100" })),
    identifier: vi.fn(async (): Promise<IdentifierResult> => ({
      success: true,
      identifier: "010-1234-5678",
      message: "",
      raw_response: {},
    })),
    incidents: [] as { state: string; amount: number; method: string; result: unknown }[],
    archive: [] as { entry: Record<string, unknown>; reason: string }[],
    removed: 0,
  };
  const deps: VoucherSideEffectDeps<number> = {
    client: () => ({ functions: { invoke: s.invoke } }) as unknown as BackendClient,
    isOnline: () => s.online,
    device: () => ({ storeId: STORE, deviceOrderToken: "ab".repeat(32) }),
    isStageCurrent: (stage) => stage === s.stage,
    voucher: () => s.voucher,
    cashReceiptPurpose: () => s.purpose,
    sideEffectBlock: () => s.block,
    blockForSideEffects: (reason) =>
      (s.block = `${reason} 장애 기록을 보관한 뒤 메뉴 화면으로 자동 복귀합니다.`),
    removeVoucher: () => {
      s.removed += 1;
      s.voucher = null;
    },
    clientOrderId: () => ORDER,
    isNativeShell: () => true,
    requestCashReceipt: s.issue,
    cancelCashReceipt: s.cancel,
    requestIdentifierInput: s.identifier,
    recordIncident: async (state, amount, method, result) => {
      s.incidents.push({ state, amount, method, result });
    },
    archiveEntry: async (entry, reason) => {
      s.archive.push({ entry, reason });
    },
    newId: () => "5f7c2f0e-0000-4000-8000-000000000001",
    now: () => new Date("2026-01-07T03:34:51Z"),
  };
  const steps = createVoucherSideEffects(deps);
  const processTypes = () => s.invoke.mock.calls.map(([, { body }]) => body.processType);
  return { s, steps, processTypes };
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("the voucher cash receipt", () => {
  it("is issued for the voucher amount, kept for the order and cancelled with the issue's number", async () => {
    const { s, steps } = sale();
    expect(await steps.issueCashReceipt()).toEqual({ ok: true });
    expect(s.issue).toHaveBeenCalledWith(5000, "00");
    expect(steps.cardInfoPart()).toMatchObject({
      cash_receipt: { approval_no: "C100", purpose: "00", mode: "regular" },
    });
    expect(JSON.stringify(steps.cardInfoPart())).not.toContain("5678");
    // The terminal gave a masked number: the customer re-enters it.
    expect(await steps.compensate()).toBe(true);
    expect(s.identifier).toHaveBeenCalledWith(T.reenterFirst, 60);
    expect(s.cancel).toHaveBeenCalledWith("C100", "260107123451", 5000, {
      reason: "1",
      purpose: "00",
      identifier: "01012345678",
      mode: "regular",
    });
    expect(steps.pendingCashReceipt()).toBeNull();
  });

  it.each([
    ["purpose none", { purpose: "none" as const }],
    ["an exchange voucher of type 01", { voucher: { ...VOUCHER, couponType: "01" } }],
    ["no amount used", { voucher: { ...VOUCHER, amount: 0 } }],
  ])("is not issued with %s", async (_name, patch) => {
    const { s, steps } = sale();
    Object.assign(s, patch);
    expect(await steps.issueCashReceipt()).toEqual({ ok: true });
    expect(s.issue).not.toHaveBeenCalled();
  });

  it.each<[string, () => Promise<PaymentResponse>, string, boolean]>([
    [
      "a terminal refusal",
      async () => ({ ...receiptAnswer({ success: false }), message: "발행 거부" }),
      "발행 거부",
      false,
    ],
    [
      "a decline without the terminal's reply",
      async () => ({ ...receiptAnswer({ success: false, raw_response: undefined }), message: "" }),
      "현금영수증 승인 결과가 모호합니다 (응답 없음).",
      true,
    ],
    [
      "a thrown command",
      async () => Promise.reject(new Error("EASYCARD_TIMEOUT")),
      "현금영수증 승인 요청 중 통신 오류가 발생해 승인 여부를 확인할 수 없습니다 (EASYCARD_TIMEOUT).",
      true,
    ],
    [
      "an approval without approval number",
      async () => receiptAnswer({ approval_no: null }),
      T.incompleteNoKeys,
      true,
    ],
  ])("fails on %s", async (_name, answer, message, blocks) => {
    const { s, steps } = sale();
    s.issue.mockImplementation(answer);
    const r = await steps.issueCashReceipt();
    expect(r.ok).toBe(false);
    expect((r as { message: string }).message).toContain(message);
    expect(s.block !== null).toBe(blocks);
  });

  it("is cancelled at once when the approval lacks its transaction id", async () => {
    const { s, steps } = sale();
    s.issue.mockResolvedValue(receiptAnswer({ transaction_id: null, card_no: "01012345678" }));
    expect(await steps.issueCashReceipt()).toEqual({ ok: false, message: T.incompleteCancelled });
    expect(s.cancel).toHaveBeenCalledTimes(1);
    expect(s.identifier).not.toHaveBeenCalled();
  });

  it("asks for the number once more on 8038, and blocks on a second 8038", async () => {
    const { s, steps } = sale();
    s.issue.mockResolvedValue(receiptAnswer({ card_no: "01012345678" }));
    await steps.issueCashReceipt();
    const mismatch = {
      ...receiptAnswer({ success: false }),
      error_code: "8038",
      message: "식별번호 불일치",
    };
    s.cancel.mockResolvedValueOnce(mismatch).mockResolvedValueOnce(receiptAnswer());
    expect(await steps.compensate()).toBe(true);
    expect(s.identifier).toHaveBeenCalledWith(T.reenterMismatch, 60);
    expect(s.cancel).toHaveBeenCalledTimes(2);

    const again = sale();
    again.s.issue.mockResolvedValue(receiptAnswer({ card_no: "01012345678" }));
    await again.steps.issueCashReceipt();
    again.s.cancel.mockResolvedValue(mismatch);
    expect(await again.steps.compensate()).toBe(false);
    expect(again.s.cancel).toHaveBeenCalledTimes(2);
    expect(again.s.block).toContain("현금영수증 자동 취소가 실패했습니다 (식별번호 불일치).");
  });
});

describe("the redemption before the charge", () => {
  it("redeems with the safe form and hands the order the redemption", async () => {
    const { s, steps } = sale();
    expect(await steps.redeem(1)).toEqual({ ok: true });
    expect(s.invoke.mock.calls[0][1].body).toEqual({
      processType: "L1",
      couponNum: VOUCHER.couponNum,
      compCode: "G02",
      couponType: "02",
      authPrice: 5000,
      channel: "kiosk",
      storeId: STORE,
      deviceOrderToken: "ab".repeat(32),
      safe: true,
    });
    expect(steps.checkRedemption()).toMatchObject({
      ok: true,
      value: { brandAuthCode: "BA1", balanceAfter: 15000 },
    });
    expect(await steps.redeem(1)).toEqual({ ok: true });
    expect(s.invoke).toHaveBeenCalledTimes(1);
  });

  it("hands a possibly consumed voucher to head office and leaves it out of the sale", async () => {
    const { s, steps } = sale();
    await steps.issueCashReceipt();
    s.invoke.mockResolvedValueOnce({
      data: {
        ok: false,
        vendor: { ResultCode: "9999", ResultMsg: "응답 없음" },
        reconciliation: { l0: { useYn: "Y" }, rolledBack: false },
      },
      error: null,
    });
    expect(await steps.redeem(1)).toEqual({ ok: false, message: T.excluded });
    expect(s.incidents).toEqual([
      {
        state: "gifticon_redeem_unconfirmed",
        amount: 5000,
        method: "gifticon",
        result: { success: false, message: T.possiblyConsumed("응답 없음") },
      },
    ]);
    expect(s.archive[0].reason).toBe("KIOSK_GIFTICON_DEFERRED_TO_HQ:gifticon_redeem_unconfirmed");
    expect(s.archive[0].entry).toMatchObject({
      kind: "kiosk-gifticon-deferred-to-hq",
      clientOrderId: ORDER,
    });
    expect(s.removed).toBe(1);
    expect(s.cancel).toHaveBeenCalledTimes(1); // the receipt issued for it is cancelled
  });

  it("counts a redemption that runs out of time as possibly consumed", async () => {
    vi.useFakeTimers();
    try {
      const { s, steps } = sale();
      s.invoke.mockImplementation(() => new Promise(() => {}));
      const answer = steps.redeem(1);
      await vi.advanceTimersByTimeAsync(10_000);
      expect(await answer).toEqual({ ok: false, message: T.excluded });
      expect(s.incidents.map((i) => i.state)).toEqual(["gifticon_redeem_unconfirmed"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("removes a voucher the broker refused", async () => {
    const { s, steps } = sale();
    s.invoke.mockResolvedValueOnce({
      data: {
        ok: false,
        vendor: { ResultCode: "8005", ResultMsg: "이미 사용된 쿠폰입니다." },
        reconciliation: { l0: null, rolledBack: false },
      },
      error: null,
    });
    expect(await steps.redeem(1)).toEqual({
      ok: false,
      message: T.unusable("이미 사용된 쿠폰입니다."),
    });
    expect(s.removed).toBe(1);
    expect(s.incidents).toEqual([]);
  });

  it("releases a redemption that succeeded after the cart changed", async () => {
    const { s, steps, processTypes } = sale();
    s.invoke.mockImplementationOnce(async () => {
      s.stage = 2;
      return redeemed;
    });
    expect(await steps.redeem(1)).toEqual({ ok: false, busy: true, message: T.stale });
    expect(processTypes()).toEqual(["L1", "L2"]);
    expect(steps.redeemedData()).toBeNull();
    expect(s.incidents).toEqual([]);
  });

  it.each([
    ["released", { data: { ok: true }, error: null }, []],
    [
      "not confirmed released",
      { data: { ok: false }, error: null },
      ["gifticon_cancel_unconfirmed"],
    ],
  ])(
    "a redemption held for another voucher is %s, with its receipt cancelled, before the new one is redeemed",
    async (_what, releaseAnswer, incidents) => {
      const { s, steps, processTypes } = sale();
      s.issue.mockResolvedValue(receiptAnswer({ card_no: "01012345678" }));
      await steps.issueCashReceipt();
      await steps.redeem(1);
      // The customer scans another voucher in the simple-pay dialog and chooses it.
      const other = {
        couponNum: "8099999999990000",
        compCode: "G03",
        couponType: "03",
        amount: 3000,
      };
      s.voucher = other;
      s.invoke.mockImplementation(async (_n, { body }) =>
        body.processType === "L2" ? releaseAnswer : redeemed,
      );
      expect(await steps.issueCashReceipt()).toEqual({ ok: true });
      expect(s.cancel).toHaveBeenCalledWith("C100", "260107123451", 5000, expect.anything());
      expect(s.issue).toHaveBeenLastCalledWith(3000, "00");
      expect(await steps.redeem(1)).toEqual({ ok: true });
      expect(processTypes()).toEqual(["L1", "L2", "L1"]);
      expect(s.invoke.mock.calls[1][1].body).toMatchObject({ couponNum: VOUCHER.couponNum });
      expect(s.invoke.mock.calls[2][1].body).toMatchObject({ couponNum: other.couponNum });
      expect(steps.checkRedemption()).toMatchObject({
        ok: true,
        value: { couponNum: other.couponNum },
      });
      expect(steps.cardInfoPart()).toMatchObject({
        cash_receipts: [{ amount: 3000, coupon_type: "03" }],
      });
      expect(s.incidents.map((i) => i.state)).toEqual(incidents);
    },
  );

  it("redeems no new voucher while the receipt of the old one cannot be cancelled", async () => {
    const { s, steps, processTypes } = sale();
    s.issue.mockResolvedValue(receiptAnswer({ card_no: "01012345678" }));
    await steps.issueCashReceipt();
    await steps.redeem(1);
    s.voucher = { ...VOUCHER, couponNum: "8099999999990000" };
    s.cancel.mockResolvedValue({ ...receiptAnswer({ success: false }), message: "단말 오류" });
    const answer = await steps.redeem(1);
    expect(answer.ok).toBe(false);
    expect(s.block).toContain("현금영수증 자동 취소가 실패했습니다 (단말 오류).");
    expect(processTypes()).toEqual(["L1", "L2"]);
  });

  it("waits for the network before redeeming, and cancels the receipt meanwhile", async () => {
    const { s, steps } = sale();
    await steps.issueCashReceipt();
    s.online = false;
    s.identifier.mockResolvedValue({
      success: false,
      identifier: null,
      message: "시간 초과",
      raw_response: {},
    });
    expect(await steps.redeem(1)).toEqual({ ok: false, message: T.receiptNotCancelled });
    expect(s.block).toContain(T.reenterUnusable);
    expect(s.invoke).not.toHaveBeenCalled();
  });
});

describe("undoing a sale that did not complete", () => {
  it("releases the voucher by L2 with its brand code, once for callers at the same time", async () => {
    const { s, steps, processTypes } = sale();
    await steps.redeem(1);
    const [a, b] = await Promise.all([steps.compensate(), steps.compensate()]);
    expect([a, b]).toEqual([true, true]);
    expect(processTypes()).toEqual(["L1", "L2"]);
    expect(s.invoke.mock.calls[1][1].body).toMatchObject({ brandAuthCode: "BA1", authPrice: 5000 });
    expect(steps.redeemedData()).toBeNull();
  });

  it("hands a voucher whose release is not confirmed to head office", async () => {
    const { s, steps } = sale();
    await steps.redeem(1);
    s.invoke.mockResolvedValueOnce({ data: { ok: false }, error: null });
    expect(await steps.compensate()).toBe(true);
    expect(s.incidents[0]).toMatchObject({
      state: "gifticon_cancel_unconfirmed",
      result: { approval_no: "BA1", transaction_id: "OA2" },
    });
    expect(s.archive[0].entry.pendingGifticonCompensation).toMatchObject({ brandAuthCode: "BA1" });
  });

  it("gives the redemption and the receipt of an order that may exist to head office, and undoes neither", async () => {
    const { s, steps, processTypes } = sale();
    s.issue.mockResolvedValue(receiptAnswer({ card_no: "01012345678" }));
    await steps.issueCashReceipt();
    await steps.redeem(1);
    const unclearOrder = "7d0c1e2f-3a4b-4c5d-8e6f-708192a3b4c5";
    steps.handOverUnsettled(unclearOrder);
    expect(s.incidents).toMatchObject([
      {
        state: "gifticon_redeem_unconfirmed",
        amount: 5000,
        result: { approval_no: "BA1", transaction_id: "OA2" },
      },
    ]);
    expect(s.archive[0].entry).toMatchObject({
      clientOrderId: unclearOrder,
      pendingGifticonCompensation: { brandAuthCode: "BA1" },
      pendingGifticonCashReceipt: { approval_no: "C100", amount: 5000 },
    });
    expect(JSON.stringify(s.archive[0].entry)).not.toContain("01012345678");
    expect(s.removed).toBe(1);
    expect(await steps.compensate()).toBe(true);
    await steps.abandon();
    expect(processTypes()).toEqual(["L1"]);
    expect(s.cancel).not.toHaveBeenCalled();
  });

  it("leaves nothing behind when the customer goes: a receipt that cannot be cancelled goes to head office", async () => {
    const { s, steps } = sale();
    s.issue.mockResolvedValue(receiptAnswer({ card_no: "01012345678" }));
    await steps.issueCashReceipt();
    await steps.redeem(1);
    s.cancel.mockResolvedValue({ ...receiptAnswer({ success: false }), message: "단말 오류" });
    await steps.abandon();
    expect(s.incidents.map((i) => i.state)).toEqual(["gifticon_cash_receipt_cancel_unconfirmed"]);
    expect(s.archive[0].entry).toMatchObject({
      state: "gifticon_cash_receipt_cancel_unconfirmed",
      pendingGifticonCashReceipt: { approval_no: "C100", amount: 5000 },
    });
    expect(JSON.stringify(s.archive[0].entry)).not.toContain("01012345678");
    expect(steps.pendingCashReceipt()).toBeNull();
    expect(steps.redeemedData()).toBeNull(); // released by L2
  });
});
