// The gift-voucher side effects of one sale, as the checkout's commit and
// pre-flight call them: the voucher cash receipt issued at the terminal before
// the redemption, the redemption (L1) before the charge, the check of the
// redemption data, and their undoing when the sale does not complete (receipt
// cancelled, voucher released by L2). What cannot be confirmed about a voucher
// goes to head office with an incident and an archived evidence entry; a cash
// receipt that cannot be settled sets the checkout's side-effect block.

import type { BackendClient } from "../../shell/backendClient";
import type { IdentifierResult, PaymentResponse } from "../../shell/commands";
import { errorText, type ErrorTextRules } from "../../shell/errorText";
import { normalizeCashReceiptIdentifier } from "../../shared/cashReceiptIdentifier";
import type { IncidentOrderIds, IncidentPaymentResult } from "../../shared/payment/incidentEvent";
import { isPostgresUuid } from "../../shell/uuid";
import { invokeInumberStage } from "./gifticonClient";
import { redeemBody, releaseBody, type VoucherRedemptionRequest } from "./gifticonRules";
import {
  cashReceiptCardInfo,
  checkRedemptionData,
  isCashReceiptEligible,
  isSameRedemption,
  maskCouponNumber,
  readRedeemAnswer,
  type CashReceiptPurpose,
  type CashReceiptRecord,
  type RedeemedVoucher,
  type RedeemResult,
  type RedemptionCheck,
} from "./voucherRules";

export type StepAnswer = { ok: true } | { ok: false; message: string; busy?: boolean };

export const GIFTICON_DEFERRED_REASON = "KIOSK_GIFTICON_DEFERRED_TO_HQ:";
export const GIFTICON_DEFERRED_KIND = "kiosk-gifticon-deferred-to-hq";
export const REDEEM_UNCONFIRMED = "gifticon_redeem_unconfirmed";
export const CANCEL_UNCONFIRMED = "gifticon_cancel_unconfirmed";
/** A voucher cash receipt left behind by a customer who went away and that could not be cancelled. */
export const RECEIPT_CANCEL_UNCONFIRMED = "gifticon_cash_receipt_cancel_unconfirmed";

export const VOUCHER_TEXTS = {
  blockDefault:
    "현금영수증 승인 상태를 확인할 때까지 추가 결제를 진행할 수 없습니다. 직원을 호출해 주세요.",
  outsideShell: "교환권/금액권 현금영수증은 키오스크 본체에서만 발행할 수 있습니다.",
  issueRunning: "현금영수증 승인 요청을 처리 중입니다.",
  issueThrown: (e: string) =>
    `현금영수증 승인 요청 중 통신 오류가 발생해 승인 여부를 확인할 수 없습니다 (${e}).`,
  issueRefused: "교환권/금액권 현금영수증 발행이 거부되었습니다.",
  issueAmbiguous: (m: string) => `현금영수증 승인 결과가 모호합니다 (${m || "응답 없음"}).`,
  incompleteCancelled:
    "현금영수증 응답 정보가 부족해 주문을 중단하고 발행 건을 자동 취소했습니다. 다시 시도해 주세요.",
  incompleteNotCancelled:
    "현금영수증 응답 정보가 부족하고 자동 취소도 확인되지 않았습니다. 직원을 호출해 주세요.",
  incompleteNoKeys:
    "현금영수증은 승인됐지만 자동 취소에 필요한 승인번호 또는 승인일이 누락됐습니다.",
  reenterFirst: "현금영수증 취소를 위해 발행 시 입력한 번호를 다시 입력해 주세요.",
  reenterMismatch: "입력 정보가 일치하지 않습니다. 발행 시 사용한 번호를 다시 입력해 주세요.",
  reenterThrown: (e: string) => `현금영수증 취소 식별번호 입력 중 통신 오류가 발생했습니다 (${e}).`,
  reenterUnusable: "현금영수증 자동 취소에 필요한 원 휴대폰/사업자번호를 확인하지 못했습니다.",
  cancelFailed: (m: string) => `현금영수증 자동 취소가 실패했습니다 (${m || "사유 미확인"}).`,
  cancelThrown: (e: string) => `현금영수증 자동 취소 중 통신 오류가 발생했습니다 (${e}).`,
  stageChanged: "결제 준비 상태가 변경되었습니다.",
  redeemRunning: "기프티콘 승인 요청을 처리 중입니다.",
  offline: "기프티콘 결제는 온라인 연결이 필요합니다. 잠시 후 다시 시도해 주세요.",
  receiptNotCancelled: "현금영수증 자동 취소를 확인하지 못했습니다.",
  possiblyConsumed: (m: string) =>
    `기프티콘이 차감됐을 수 있으나 사용취소 여부를 확인할 수 없습니다 (${m || "응답 없음"}).`,
  excluded:
    "기프티콘 사용을 확인하지 못해 이번 결제에서 제외했습니다. 다른 결제수단을 선택해 주세요.",
  unusable: (m: string) =>
    `기프티콘을 실제로 사용할 수 없습니다 (${m || "잔액 부족"}). 기프티콘을 제거했으니 다른 결제수단으로 결제해 주세요.`,
  lateRedeemed:
    "화면 상태가 변경된 뒤 기프티콘 차감이 늦게 성공했고 사용취소(L2)를 확인하지 못했습니다.",
  stale: "변경 전 결제 준비 결과를 폐기했습니다.",
  noDevice: "매장 단말 인증이 없어 기프티콘을 사용할 수 없습니다.",
  noStore: "연결된 매장을 확인할 수 없습니다.",
  releaseUnconfirmed: "기프티콘 사용취소(L2)가 확인되지 않았습니다.",
  receiptLeftBehind:
    "주문 없이 결제 화면을 벗어났고 교환권/금액권 현금영수증 자동 취소를 확인하지 못했습니다.",
  orderUnconfirmed:
    "주문 저장 결과를 확인할 수 없어 기프티콘 차감과 현금영수증을 취소하지 않고 본사 확인으로 넘겼습니다.",
} as const;

export interface VoucherSideEffectDeps<S> {
  /** The back-end client, or null when there is none. */
  client: () => BackendClient | null;
  isOnline: () => boolean;
  device: () => { storeId: string | null; deviceOrderToken: string | null };
  isStageCurrent: (stage: S) => boolean;
  /** The voucher the order uses now (its amount used), or null. */
  voucher: () => VoucherRedemptionRequest | null;
  cashReceiptPurpose: () => CashReceiptPurpose;
  /** The side-effect block's text while it is set. */
  sideEffectBlock: () => string | null;
  blockForSideEffects: (reason: string) => string;
  removeVoucher: () => void;
  /** The client order id of the purchase record or of an ambiguous commit. */
  clientOrderId: () => string | null;
  isNativeShell: () => boolean;
  requestCashReceipt: (amount: number, purpose: string) => Promise<PaymentResponse>;
  cancelCashReceipt: (
    approvalNo: string,
    transactionDate: string,
    amount: number,
    options: { reason: string; purpose: string; identifier: string; mode: string },
  ) => Promise<PaymentResponse>;
  requestIdentifierInput: (prompt: string, timeoutSec: number) => Promise<IdentifierResult>;
  recordIncident: (
    state: string,
    amount: number,
    method: string,
    result: IncidentPaymentResult | null,
    ids: IncidentOrderIds,
  ) => Promise<void>;
  archiveEntry: (
    entry: { operationId: string } & Record<string, unknown>,
    reason: string,
  ) => Promise<void>;
  newId: () => string;
  now: () => Date;
}

export interface VoucherSteps<S> {
  issueCashReceipt: (stage?: S) => Promise<StepAnswer>;
  redeem: (stage: S) => Promise<StepAnswer>;
  checkRedemption: () => RedemptionCheck;
  /** True when every side effect is undone or handed over and no side-effect block is set. */
  compensate: () => Promise<boolean>;
  /**
   * The customer left without an order: undo what can be undone, hand the rest to
   * head office. Never blocks (nobody is left to block).
   */
  abandon: () => Promise<void>;
  cardInfoPart: () => Record<string, unknown>;
  /** A cash-receipt issue, a redemption or a compensation is on its way. */
  running: () => boolean;
  pendingCashReceipt: () => CashReceiptRecord | null;
  redeemedData: () => RedeemedVoucher | null;
  /** Forgets the pending receipt and the redeemed-voucher data (after an order, or a deferral). */
  forget: () => void;
  /**
   * An order whose commit is unclear may hold the redemption and the receipt:
   * both go to head office with that order's client order id and are
   * forgotten, so that they are neither released nor carried into another order.
   */
  handOverUnsettled: (clientOrderId: string | null) => void;
}

// What a step threw, as the block and incident texts quote it.
const THROWN: ErrorTextRules = { objectMessages: false, otherwise: "string" };
const present = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";
const IDENTIFIER_TIMEOUT_SEC = 60;

function is8038(r: PaymentResponse): boolean {
  return (r.error_code ?? "").includes("8038") || r.raw_response?.RS04 === "8038";
}

export function createVoucherSideEffects<S>(deps: VoucherSideEffectDeps<S>): VoucherSteps<S> {
  let receipt: CashReceiptRecord | null = null;
  let held: RedeemedVoucher | null = null;
  let issuing = false;
  let redeeming = false;
  let compensation: Promise<boolean> | null = null;

  const block = (reason: string) => deps.blockForSideEffects(reason);
  const blocked = () => deps.sideEffectBlock() !== null;
  const context = () => {
    const { storeId, deviceOrderToken } = deps.device();
    return { client: deps.client(), storeId, deviceOrderToken };
  };

  /** The customer gives the number of the issue again at the terminal. */
  async function reenter(prompt: string): Promise<string | null> {
    let answer: IdentifierResult;
    try {
      answer = await deps.requestIdentifierInput(prompt, IDENTIFIER_TIMEOUT_SEC);
    } catch (e) {
      block(VOUCHER_TEXTS.reenterThrown(errorText(e, THROWN)));
      return null;
    }
    const id = answer.success ? normalizeCashReceiptIdentifier(answer.identifier) : null;
    if (!id) {
      block(VOUCHER_TEXTS.reenterUnusable);
      return null;
    }
    if (receipt) receipt.identifier = id;
    return id;
  }

  async function cancelReceipt(): Promise<boolean> {
    const r = receipt;
    if (!r) return !blocked();
    let identifier = normalizeCashReceiptIdentifier(r.identifier);
    let reentered = false;
    if (r.mode === "regular" && !identifier) {
      identifier = await reenter(VOUCHER_TEXTS.reenterFirst);
      reentered = true;
      if (!identifier) return false;
    }
    const send = (id: string | null) =>
      deps.cancelCashReceipt(r.approval_no, r.transaction_date, r.amount, {
        reason: "1",
        purpose: r.purpose,
        identifier: id ?? "",
        mode: r.mode,
      });
    try {
      let answer = await send(identifier);
      if (!answer.success && is8038(answer) && r.mode === "regular" && !reentered) {
        identifier = await reenter(VOUCHER_TEXTS.reenterMismatch);
        if (!identifier) return false;
        answer = await send(identifier);
      }
      if (answer.success) {
        receipt = null;
        return true;
      }
      console.error("[Kiosk] 교환권/금액권 현금영수증 자동 취소 실패", answer.error_code);
      block(VOUCHER_TEXTS.cancelFailed(answer.message));
      return false;
    } catch (e) {
      console.error("[Kiosk] 교환권/금액권 현금영수증 자동 취소 예외", e);
      block(VOUCHER_TEXTS.cancelThrown(errorText(e, THROWN)));
      return false;
    }
  }

  /**
   * A redemption or a receipt left from another voucher (the customer scanned a
   * new one in the simple-pay dialog and chose it) would pay for a voucher never
   * redeemed: both are undone before this voucher is touched. Null when the sale
   * may go on.
   */
  async function dropForeign(): Promise<StepAnswer | null> {
    const voucher = deps.voucher();
    const foreignHeld = held !== null && !isSameRedemption(held.redemption, voucher);
    const foreignReceipt =
      receipt !== null &&
      (!voucher || receipt.amount !== voucher.amount || receipt.coupon_type !== voucher.couponType);
    if (!foreignHeld && !foreignReceipt) return null;
    if (await compensate()) return null;
    return { ok: false, message: deps.sideEffectBlock() || VOUCHER_TEXTS.receiptNotCancelled };
  }

  async function issue(): Promise<StepAnswer> {
    const blockText = deps.sideEffectBlock();
    if (blockText !== null) return { ok: false, message: blockText || VOUCHER_TEXTS.blockDefault };
    const dropped = await dropForeign();
    if (dropped) return dropped;
    const voucher = deps.voucher();
    const purpose = deps.cashReceiptPurpose();
    if (!isCashReceiptEligible(voucher) || purpose === "none" || receipt) return { ok: true };
    if (!deps.isNativeShell()) return { ok: false, message: VOUCHER_TEXTS.outsideShell };
    if (issuing) return { ok: false, busy: true, message: VOUCHER_TEXTS.issueRunning };
    const v = voucher as VoucherRedemptionRequest;
    issuing = true;
    try {
      let r: PaymentResponse;
      try {
        r = await deps.requestCashReceipt(v.amount, purpose);
      } catch (e) {
        return { ok: false, message: block(VOUCHER_TEXTS.issueThrown(errorText(e, THROWN))) };
      }
      if (!r.success) {
        if (r.raw_response) return { ok: false, message: r.message || VOUCHER_TEXTS.issueRefused };
        return { ok: false, message: block(VOUCHER_TEXTS.issueAmbiguous(r.message)) };
      }
      const record: CashReceiptRecord = {
        approval_no: r.approval_no ?? "",
        transaction_id: r.transaction_id,
        transaction_date: r.transaction_date ?? "",
        purpose,
        identifier: r.card_no,
        mode: "regular",
        amount: v.amount,
        scope: "gifticon_exchange",
        coupon_type: v.couponType,
      };
      if (present(r.approval_no) && present(r.transaction_id) && present(r.transaction_date)) {
        receipt = record;
        return { ok: true };
      }
      if (present(r.approval_no) && present(r.transaction_date)) {
        receipt = record;
        const cancelled = await cancelReceipt();
        return {
          ok: false,
          message: cancelled
            ? VOUCHER_TEXTS.incompleteCancelled
            : VOUCHER_TEXTS.incompleteNotCancelled,
        };
      }
      return { ok: false, message: block(VOUCHER_TEXTS.incompleteNoKeys) };
    } finally {
      issuing = false;
    }
  }

  async function callRedeem(request: VoucherRedemptionRequest): Promise<RedeemResult> {
    const { client, storeId, deviceOrderToken } = context();
    if (!client || !deviceOrderToken) {
      return { redeemed: false, message: VOUCHER_TEXTS.noDevice, possiblyConsumed: false };
    }
    if (!storeId)
      return { redeemed: false, message: VOUCHER_TEXTS.noStore, possiblyConsumed: false };
    try {
      const call = await invokeInumberStage(
        client,
        redeemBody(request, { storeId, deviceOrderToken }),
        "voucher_redeem",
      );
      return readRedeemAnswer(request, call);
    } catch (e) {
      // A time-out included: the broker may have taken the voucher meanwhile.
      return { redeemed: false, message: errorText(e, THROWN), possiblyConsumed: true };
    }
  }

  async function release(data: RedeemedVoucher): Promise<boolean> {
    const { client, storeId, deviceOrderToken } = context();
    if (!client || !deviceOrderToken || !storeId) return false;
    try {
      const call = await invokeInumberStage(
        client,
        releaseBody(data.redemption, data.brandAuthCode, { storeId, deviceOrderToken }),
        "voucher_cancel",
      );
      if (call.error !== null || call.data?.ok !== true) {
        console.warn("[Kiosk] inumber L2 cancel-after-failure failed", call.error);
        return false;
      }
      return true;
    } catch (e) {
      console.warn("[Kiosk] inumber L2 cancel-after-failure exception", e);
      return false;
    }
  }

  function handOff(
    state: string,
    data: RedeemedVoucher,
    text: string,
    order: { clientOrderId: string | null; evidence: Record<string, unknown> } | null = null,
  ): void {
    const orderId = order ? order.clientOrderId : deps.clientOrderId();
    const clientOrderId = isPostgresUuid(orderId) ? orderId : null;
    const amount = Math.max(0, Math.round(data.redemption.amount));
    const result: IncidentPaymentResult = { success: false, message: text.slice(0, 256) };
    if (present(data.brandAuthCode)) result.approval_no = data.brandAuthCode.trim();
    if (present(data.originalAuthCode)) result.transaction_id = data.originalAuthCode.trim();
    deps
      .recordIncident(state, amount, "gifticon", result, { clientOrderId })
      .catch((e) => console.error("[Kiosk] gifticon HQ report failed", e));
    archive(state, text, clientOrderId, {
      pendingGifticonCompensation: data,
      ...order?.evidence,
    });
    const coupon = data.redemption.couponNum;
    console.warn(
      `[Kiosk] gifticon outcome deferred to HQ (${state}) coupon=${maskCouponNumber(coupon)}`,
    );
    if (held && held.redemption.couponNum === coupon) held = null;
    // Another voucher the customer chose since stays in the sale.
    const shown = deps.voucher();
    if (!shown || shown.couponNum === coupon) deps.removeVoucher();
  }

  function archive(
    state: string,
    text: string,
    clientOrderId: string | null,
    evidence: Record<string, unknown>,
  ): void {
    const entry = {
      operationId: deps.newId(),
      kind: GIFTICON_DEFERRED_KIND,
      createdAt: deps.now().toISOString(),
      state,
      clientOrderId,
      message: text.slice(0, 2048),
      ...evidence,
    };
    deps
      .archiveEntry(entry, GIFTICON_DEFERRED_REASON + state)
      .catch((e) => console.error("[Kiosk] gifticon evidence archive failed", e));
  }

  async function redeem(stage: S): Promise<StepAnswer> {
    if (!deps.isStageCurrent(stage))
      return { ok: false, busy: true, message: VOUCHER_TEXTS.stageChanged };
    const dropped = await dropForeign();
    if (dropped) return dropped;
    if (!deps.isStageCurrent(stage))
      return { ok: false, busy: true, message: VOUCHER_TEXTS.stageChanged };
    const request = deps.voucher();
    if (!request || request.amount <= 0 || held) return { ok: true };
    if (redeeming) return { ok: false, busy: true, message: VOUCHER_TEXTS.redeemRunning };
    if (!deps.isOnline() || !deps.client()) {
      const cancelled = await cancelReceipt();
      return {
        ok: false,
        message: cancelled ? VOUCHER_TEXTS.offline : VOUCHER_TEXTS.receiptNotCancelled,
      };
    }
    redeeming = true;
    let result: RedeemResult;
    try {
      result = await callRedeem(request);
    } finally {
      redeeming = false;
    }
    if (!deps.isStageCurrent(stage)) {
      if (result.redeemed && !(await release(result.data))) {
        handOff(CANCEL_UNCONFIRMED, result.data, VOUCHER_TEXTS.lateRedeemed);
      } else if (!result.redeemed && result.possiblyConsumed) {
        handOff(
          REDEEM_UNCONFIRMED,
          unconfirmed(request),
          VOUCHER_TEXTS.possiblyConsumed(result.message ?? ""),
        );
      }
      return { ok: false, busy: true, message: VOUCHER_TEXTS.stale };
    }
    if (result.redeemed) {
      held = result.data;
      return { ok: true };
    }
    // A voucher that may be gone is reported before anything else can fail.
    if (result.possiblyConsumed) {
      handOff(
        REDEEM_UNCONFIRMED,
        unconfirmed(request),
        VOUCHER_TEXTS.possiblyConsumed(result.message ?? ""),
      );
    }
    if (!(await cancelReceipt())) return { ok: false, message: VOUCHER_TEXTS.receiptNotCancelled };
    if (result.possiblyConsumed) return { ok: false, message: VOUCHER_TEXTS.excluded };
    deps.removeVoucher();
    return { ok: false, message: VOUCHER_TEXTS.unusable(result.message ?? "") };
  }

  async function runCompensation(): Promise<boolean> {
    const receiptDone = await cancelReceipt();
    const data = held;
    if (data) {
      if (await release(data)) {
        if (held === data) held = null;
      } else {
        handOff(CANCEL_UNCONFIRMED, data, VOUCHER_TEXTS.releaseUnconfirmed);
      }
    }
    return receiptDone && !blocked();
  }

  function compensate(): Promise<boolean> {
    if (!compensation) {
      compensation = runCompensation().finally(() => {
        compensation = null;
      });
    }
    return compensation;
  }

  function handOverUnsettled(clientOrderId: string | null): void {
    const data = held;
    const left = receipt;
    if (!data && !left) return;
    receipt = null;
    held = null;
    const evidence = left ? { pendingGifticonCashReceipt: withoutIdentifier(left) } : {};
    if (data) {
      handOff(REDEEM_UNCONFIRMED, data, VOUCHER_TEXTS.orderUnconfirmed, {
        clientOrderId,
        evidence,
      });
      return;
    }
    archive(
      REDEEM_UNCONFIRMED,
      VOUCHER_TEXTS.orderUnconfirmed,
      isPostgresUuid(clientOrderId) ? clientOrderId : null,
      evidence,
    );
  }

  async function abandon(): Promise<void> {
    if (!receipt && !held) return;
    await compensate();
    const left = receipt;
    if (left) {
      const clientOrderId = deps.clientOrderId();
      deps
        .recordIncident(
          RECEIPT_CANCEL_UNCONFIRMED,
          left.amount,
          "gifticon",
          {
            success: false,
            message: VOUCHER_TEXTS.receiptLeftBehind,
            approval_no: left.approval_no,
            transaction_id: left.transaction_id ?? undefined,
            transaction_date: left.transaction_date,
          },
          { clientOrderId },
        )
        .catch((e) => console.error("[Kiosk] gifticon HQ report failed", e));
      archive(RECEIPT_CANCEL_UNCONFIRMED, VOUCHER_TEXTS.receiptLeftBehind, clientOrderId, {
        pendingGifticonCashReceipt: withoutIdentifier(left),
      });
      receipt = null;
    }
  }

  return {
    issueCashReceipt: issue,
    redeem,
    checkRedemption: () => checkRedemptionData(deps.voucher(), held),
    compensate,
    abandon,
    cardInfoPart: () => cashReceiptCardInfo(receipt ? [receipt] : []),
    running: () => issuing || redeeming || compensation !== null,
    pendingCashReceipt: () => receipt,
    redeemedData: () => held,
    forget: () => {
      receipt = null;
      held = null;
    },
    handOverUnsettled,
  };
}

/** The receipt as evidence: the customer's number stays out of every record. */
function withoutIdentifier(receipt: CashReceiptRecord): Partial<CashReceiptRecord> {
  const copy: Partial<CashReceiptRecord> = { ...receipt };
  delete copy.identifier;
  return copy;
}

function unconfirmed(request: VoucherRedemptionRequest): RedeemedVoucher {
  return {
    redemption: { ...request },
    brandAuthCode: null,
    originalAuthCode: null,
    resultCode: null,
    balanceAfter: null,
  };
}
