// From the pay button to an open payment dialog (or a direct commit): the
// employee gate, the membership step, the server's check of the cart and of
// the coupons, and the beginning of a dispatch. Every answer is tied to a
// stage over the sale's snapshot key; a stale one is dropped.

import { attachCouponAllocationsToItems } from "../../shared/couponAllocation";
import { CHECKOUT_STAGE_DEADLINES_MS, withCheckoutStageDeadline } from "../../shared/stageDeadline";
import { buildOrderLines } from "../../shared/kioskOrder";
import { CHECKOUT_TEXTS, cartCheckErrorText, couponCheckErrorText } from "../preflightTexts";
import { withCustomerPhone, type Stage } from "../stages";
import type { CheckoutSession } from "./CheckoutSession";
import { prepareVoucher, storePrepaidCommit, zeroAmountCommit } from "./directCommits";
import { buildOrderRequest } from "./orderRequest";
import type { RpcReply, SaleState } from "./types";

export const CART_VALIDATION_STAGE = "cart_validation";
export const CHECKOUT_PREFLIGHT_STAGE = "checkout_preflight";
const { cart_validation: CART_VALIDATION_MS, checkout_preflight: CHECKOUT_PREFLIGHT_MS } =
  CHECKOUT_STAGE_DEADLINES_MS;

/** The order lines both server checks read. */
export const checkLines = buildOrderLines;

/** At least one stamp drink, and every one of them exchanged for a stamp coupon. */
export function everyStampUnitCovered(sale: SaleState): boolean {
  const { stampUnits, stampCoupons } = sale.amounts;
  return stampUnits > 0 && stampCoupons.length >= stampUnits;
}

function hasCoupons(sale: SaleState): boolean {
  return (
    sale.amounts.stampCoupons.length > 0 ||
    !!sale.choices.memberCouponCode ||
    !!sale.choices.barcodeCode
  );
}

const pickupOf = (sale: SaleState) => (sale.dining === "takeout" ? "takeout" : "store");

/**
 * Offline, a charge is kept only by queueing its order: one that the queue
 * could not take is refused before the terminal is asked, with nothing to
 * undo (no block, no deferral). True when the charge may start.
 */
function queueHasRoom(s: CheckoutSession): boolean {
  const sale = s.current;
  if (sale.online) return true;
  const estimate = buildOrderRequest({
    sale,
    paymentMethod: sale.method,
    total: sale.amounts.amountToPay,
    voucherCardInfo: {},
    redemption: null,
  });
  let room = false;
  try {
    room = s.deps.canQueueOffline(estimate);
  } catch (error) {
    s.deps.log("[Kiosk] 오프라인 큐 용량 확인 실패", error);
  }
  if (!room) {
    s.deps.log("[Kiosk] 오프라인 큐에 주문을 더 저장할 수 없음 — 결제를 시작하지 않음");
    s.showError(CHECKOUT_TEXTS.offlineQueueFull);
  }
  return room;
}

function startDispatch(s: CheckoutSession): void {
  s.beginDispatch();
  if (s.current.method === "easy") s.update({ simpleOpen: true });
  else s.update({ cardOpen: true });
}

/** The cart check; true when the sale may go on. */
async function cartAccepted(s: CheckoutSession, stage: Stage, sale: SaleState): Promise<boolean> {
  let reply: RpcReply;
  try {
    reply = await withCheckoutStageDeadline(
      s.deps.rpc!("validate_cart_for_payment", {
        p_store_id: sale.storeId,
        p_items: checkLines(sale.amounts.lines),
        p_validate_prices: true,
        p_channel: "kiosk",
        p_pickup_type: pickupOf(sale),
      }),
      CART_VALIDATION_STAGE,
      CART_VALIDATION_MS,
    );
  } catch (error) {
    if (!s.isStageCurrent(stage)) return false;
    s.deps.log("[Kiosk] validate_cart_for_payment exception", error);
    s.showError(CHECKOUT_TEXTS.cartCheckFailed);
    return false;
  }
  if (!s.isStageCurrent(stage)) return false;
  if (reply.error) {
    s.deps.log("[Kiosk] validate_cart_for_payment RPC error", reply.error);
    s.showError(CHECKOUT_TEXTS.cartCheckFailed);
    return false;
  }
  const answer = (reply.data ?? {}) as { success?: unknown; error?: unknown };
  if (answer.success !== true) {
    s.showError(cartCheckErrorText(answer.error ?? "", pickupOf(sale)));
    return false;
  }
  return true;
}

/** The coupon pre-check; fails open when it cannot answer. True when the sale may go on. */
async function couponsAccepted(
  s: CheckoutSession,
  stage: Stage,
  sale: SaleState,
  phone: string | undefined,
): Promise<boolean> {
  const a = sale.amounts;
  let reply: RpcReply;
  try {
    reply = await withCheckoutStageDeadline(
      s.deps.rpc!("kiosk_preflight_checkout", {
        p_store_id: sale.storeId,
        p_device_order_token: sale.deviceOrderToken ?? null,
        p_items: attachCouponAllocationsToItems(checkLines(a.lines), a.couponLineIds),
        p_subtotal: a.subtotal,
        p_discount: a.totalDiscount,
        p_total: a.amountToPay,
        p_used_points: 0,
        p_member_phone: phone ?? sale.customerPhone,
        p_payment_method: sale.method,
        p_barcode_code: sale.choices.barcodeCode || null,
        p_user_coupon_code: sale.choices.memberCouponCode || null,
        p_stamp_coupon_ids: a.stampCoupons.map((c) => c.userCouponId),
      }),
      CHECKOUT_PREFLIGHT_STAGE,
      CHECKOUT_PREFLIGHT_MS,
    );
  } catch (error) {
    if (!s.isStageCurrent(stage)) return false;
    s.deps.log("[Kiosk] 쿠폰 사전검증 예외 — 결제는 계속 진행", error);
    return true;
  }
  if (!s.isStageCurrent(stage)) return false;
  if (reply.error) {
    s.deps.log("[Kiosk] 쿠폰 사전검증 호출 실패 — 결제는 계속 진행", reply.error);
    return true;
  }
  const answer = (reply.data ?? {}) as {
    success?: unknown;
    error?: unknown;
    indeterminate?: unknown;
  };
  if (answer.success === false && answer.indeterminate !== true) {
    s.deps.log("[Kiosk] 쿠폰 사전검증 거부 — 결제를 시작하지 않음", answer.error);
    s.showError(couponCheckErrorText(answer.error ?? ""));
    return false;
  }
  return true;
}

/** The server checks, then the dialog (or the store-credit commit). */
export async function runPreflight(s: CheckoutSession, phone?: string): Promise<void> {
  const sale = s.current;
  if (s.isBlocked()) {
    s.showError(s.currentBlockText() ?? CHECKOUT_TEXTS.approvalCheckNeeded);
    return;
  }
  if (sale.amounts.amountToPay === 0) {
    await zeroAmountCommit(s, phone);
    return;
  }
  if (s.flags.preflight) return;
  s.flags.preflight = true;
  const key = phone ? withCustomerPhone(sale.snapshotKey, phone) : sale.snapshotKey;
  if (phone) s.stages.currentKey = key;
  const stage = s.beginStage(key);
  s.update({ membershipOpen: false });
  try {
    if (s.deps.rpc && sale.storeId) {
      if (!(await cartAccepted(s, stage, sale))) return;
      if (hasCoupons(sale) && !sale.method.startsWith("b2b_")) {
        if (!(await couponsAccepted(s, stage, sale, phone))) return;
      }
    }
    if (sale.method === "store_prepaid") {
      await storePrepaidCommit(s, phone, stage);
      return;
    }
    if (!queueHasRoom(s)) return;
    if ((await prepareVoucher(s, stage, false)) === false) return;
    startDispatch(s);
  } finally {
    s.flags.preflight = false;
    s.endStage(stage);
  }
}

/** Offline the kiosk takes card payments only, without any server check. */
function continueOffline(s: CheckoutSession): void {
  const sale = s.current;
  if (sale.method === "store_prepaid") s.showError(CHECKOUT_TEXTS.offlinePrepaid);
  else if (sale.choices.voucher) s.showError(CHECKOUT_TEXTS.offlineVoucher);
  else if (sale.amounts.amountToPay === 0) void zeroAmountCommit(s);
  else if (queueHasRoom(s)) startDispatch(s);
}

/** The pay button. The screen plays the click and speaks the amount before calling. */
export function payPressed(s: CheckoutSession): "started" | "refused" {
  const sale = s.current;
  if (s.view.uiLocked || s.isRunning() || sale.creatingOrder || !s.view.startupReleased) {
    s.showError(CHECKOUT_TEXTS.busy);
    return "refused";
  }
  if (s.isBlocked()) {
    s.showError(s.currentBlockText() ?? CHECKOUT_TEXTS.approvalCheckNeeded);
    return "refused";
  }
  if (sale.amounts.lines.length === 0) return "refused";
  if (!sale.online && sale.requireEmployeeNumber) {
    s.showError(CHECKOUT_TEXTS.offlineEmployeeGate);
    return "refused";
  }
  s.showError(null);
  if (sale.requireEmployeeNumber && !sale.employeeNo) {
    s.update({ employeeOpen: true });
    return "started";
  }
  if (!sale.online) continueOffline(s);
  else if (everyStampUnitCovered(sale)) void runPreflight(s);
  else s.update({ membershipOpen: true });
  return "started";
}

/** The employee number was verified: the pay flow goes on. */
export function continueAfterEmployeeGate(s: CheckoutSession): void {
  const sale = s.current;
  s.update({ employeeOpen: false });
  if (everyStampUnitCovered(sale)) void runPreflight(s);
  else if (sale.amounts.amountToPay === 0) void zeroAmountCommit(s);
  else if (!sale.online) continueOffline(s);
  else s.update({ membershipOpen: true });
}

export function membershipConfirmed(s: CheckoutSession, phone: string): void {
  void runPreflight(s, phone);
}

export function membershipSkipped(s: CheckoutSession): void {
  s.update({ membershipOpen: false });
  if (s.current.method === "store_prepaid") s.showError(CHECKOUT_TEXTS.prepaidNeedsPhone);
  else void runPreflight(s);
}
