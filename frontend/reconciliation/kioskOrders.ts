// Creating a kiosk order: commit it, or queue it durably when the back end is
// offline or the outcome is unknown, announce queued orders to the
// point-of-sale terminal, bind a redeemed gift voucher and record the order's
// language. The provider gives it its context; nothing here is React.

import { attachCouponAllocationsToItems } from "../shared/couponAllocation";
import { isCheckoutStageTimeout, withStageDeadline } from "../shared/stageDeadline";
import { randomUuid } from "../shell/backendClient";
import {
  attachPagerNumber,
  isDuplicateClientOrderFailure,
  isTransientOrderRpcFailure,
  lookupCommittedOrder,
  lookupOrderAfterFailure,
  normalizePagerNumber,
  orderRpcFailureMessage,
  pickOrderNumberText,
  resolveOrderRpcCommit,
  type KioskCreateOrderResult,
  type OrderStampReply,
  type RpcClient,
  type RpcResponse,
} from "./orderCommit";
import type { LanBus } from "../shell/lanBus";
import {
  boundCardEvidence,
  type OfflineOrderParams,
  type OfflineQueue,
  type OfflineQueuedOrder,
} from "./offlineQueue";
import type { ReplayAnswer } from "./offlineQueueSync";
import type { DiscountGroupRedemptionBatch } from "../shared/discountGroupRedemption";
import { VOUCHER_TEXTS, type RecordOnlyOutcome, type RecordOnlySender } from "./inumberRecordOnly";
import {
  buildOrderLines,
  type InumberRedemption,
  type KioskOrderLine,
  type KioskOrderRequest,
  type KioskOrderResult,
  type KioskStamp,
  type OrderCartItem,
} from "../shared/kioskOrder";

export { buildOrderLines };
export type {
  InumberRedemption,
  KioskOrderLine,
  KioskOrderRequest,
  KioskOrderResult,
  KioskStamp,
  OrderCartItem,
};

export interface TrackedOrder {
  id: string;
  orderNumber: string;
  status: string;
  estimatedTime: number | null;
  totalAmount: number;
  paymentMethod: string;
  clientOrderId: string;
}

export function mapStamp(stamp: OrderStampReply | null | undefined): KioskStamp {
  if (stamp?.success) {
    return {
      success: true,
      userName: stamp.user_name ?? null,
      previousCount: stamp.previous_count ?? 0,
      added: stamp.added ?? 0,
      currentCount: stamp.current_count ?? 0,
      targetCount: stamp.target_count ?? 0,
      isCompleted: stamp.is_completed === true,
    };
  }
  return { success: false, error: stamp?.error || "NO_MEMBER" };
}

const blank = (v: unknown) => typeof v !== "string" || v.trim() === "";

/** The record-only binding of a voucher redeemed for an order. */
export function voucherIntent(
  orderId: unknown,
  storeId: string,
  voucher: Record<string, unknown>,
): Record<string, unknown> {
  return {
    orderId,
    storeId,
    couponNum: voucher.couponNum,
    compCode: voucher.compCode,
    couponType: voucher.couponType,
    authPrice: voucher.amount,
    brandAuthCode: voucher.brandAuthCode,
    originalAuthCode: voucher.originalAuthCode,
    resultCode: "0000",
  };
}

/** The voucher as the queue keeps it: only what a later record-only binding needs. */
export function reduceRedemption(r: InumberRedemption | null): Record<string, unknown> | null {
  if (!r) return null;
  const texts = VOUCHER_TEXTS;
  if (texts.some((k) => blank(r[k])) || !Number.isInteger(r.amount) || r.amount <= 0) return null;
  const out: Record<string, unknown> = { amount: r.amount };
  for (const k of texts) out[k] = (r[k] as string).trim();
  return out;
}

export function voucherCheck(r: InumberRedemption | null): string | null {
  if (!r) return null;
  if (
    blank(r.couponNum) ||
    blank(r.compCode) ||
    blank(r.couponType) ||
    !Number.isInteger(r.amount) ||
    r.amount <= 0
  )
    return "INUMBER_REDEMPTION_EVIDENCE_REQUIRED";
  const confirmed =
    (r.resultCode ?? "").trim() === "0000" && !blank(r.brandAuthCode) && !blank(r.originalAuthCode);
  const redeemed = r.alreadyRedeemed === true;
  if (redeemed !== confirmed) return "INUMBER_PRE_REDEMPTION_STATE_MISMATCH";
  if (!redeemed) return "INUMBER_PRE_REDEMPTION_REQUIRED";
  return null;
}

/** "OFF-" and three digits, none of those already waiting in the queue when one is free. */
export function pickOfflineOrderNumber(
  taken: string[],
  random: () => number = Math.random,
): string {
  const used = new Set(taken);
  const format = (n: number) => `OFF-${String(n).padStart(3, "0")}`;
  const first = Math.floor(random() * 999) + 1;
  for (let i = 0; i < 999; i++) {
    const candidate = format(((first - 1 + i) % 999) + 1);
    if (!used.has(candidate)) return candidate;
  }
  return format(first);
}

export function buildLanOrderPayload(entry: OfflineQueuedOrder): Record<string, unknown> | null {
  if (!entry.offlineOrderNumber) return null;
  const p = entry.params;
  return {
    clientOrderId: entry.id,
    orderNumber: entry.offlineOrderNumber,
    channel: "kiosk",
    pickupType: p.pickupType === "store" ? "store" : "takeout",
    tableNumber: normalizePagerNumber(p.pagerNumber),
    items: (p.items ?? []).map((l) => ({
      name: l.menu_name,
      qty: l.quantity,
      options: ((l.selected_options as { choice_name?: string }[] | undefined) ?? [])
        .map((o) => o.choice_name)
        .filter((n): n is string => typeof n === "string" && n !== "")
        .join(", "),
      unitPrice: l.unit_price,
    })),
    totalAmount: p.total,
    paymentMethod: p.paymentMethod,
    createdAt: entry.createdAt,
  };
}

export interface CreateOrderContext {
  client: (RpcClient & { functions?: unknown }) | null;
  storeId: string | null;
  deviceOrderToken: string | null;
  waitMinutes: number | null;
  connectivity: string;
  language: string;
  orderPrefix: string;
  orderNoBase: number | null;
  queue: OfflineQueue;
  getBus: () => LanBus;
  setActiveOrder: (order: TrackedOrder) => void;
  recordLanguage: (orderId: string) => void;
  recordVoucher: (
    intent: Record<string, unknown>,
    sender: RecordOnlySender,
  ) => Promise<RecordOnlyOutcome>;
  sender: RecordOnlySender;
}

export function orderRpcParams(
  p: Omit<
    OfflineOrderParams,
    "items" | "orderPrefix" | "inumberRedemption" | "deviceOrderToken"
  > & {
    items: Record<string, unknown>[];
  },
  clientOrderId: string,
  orderPrefix: string,
  token: string | null,
  orderNoBase: number | null,
): Record<string, unknown> {
  return {
    p_store_id: p.storeId,
    p_items: p.items,
    p_subtotal: p.subtotal,
    p_discount: p.discount,
    p_total: p.total,
    p_payment_method: p.paymentMethod,
    p_pickup_type: p.pickupType,
    p_member_phone: p.customerPhone,
    p_card_info: attachPagerNumber(p.cardInfo, p.pagerNumber),
    p_order_prefix: orderPrefix,
    p_b2b_company_id: p.b2bCompanyId ?? null,
    p_client_order_id: clientOrderId,
    p_barcode_code: p.barcodeCode || null,
    p_user_coupon_code: p.userCouponCode || null,
    p_reward_drink_exclude: p.rewardDrinkExclude ?? 0,
    p_stamp_coupon_ids: p.stampCouponIds ?? [],
    p_device_order_token: token,
    ...(orderNoBase !== null ? { p_order_no_base: orderNoBase } : {}),
  };
}

const DURABLE_SAVE_FAILED =
  "OFFLINE_ORDER_DURABLE_SAVE_FAILED: 주문을 안전하게 저장하지 못했습니다. 자동 취소하지 말고 직원을 호출해 주세요.";

/** The queue's entry for an order, as `queueOrder` stores it. */
export function queuedEntryOf(
  ctx: Pick<CreateOrderContext, "deviceOrderToken" | "orderPrefix" | "queue">,
  storeId: string,
  request: KioskOrderRequest,
  lines: KioskOrderLine[],
  clientOrderId: string,
): OfflineQueuedOrder {
  return {
    id: clientOrderId,
    createdAt: new Date().toISOString(),
    offlineOrderNumber: pickOfflineOrderNumber(
      ctx.queue.getOfflineQueueEntries().map((e) => e.offlineOrderNumber),
    ),
    lanDelivery: { state: "pending", attempts: 0, lastError: "POS_RECEIPT_NOT_CONFIRMED" },
    syncAttempts: 0,
    params: {
      storeId,
      deviceOrderToken: ctx.deviceOrderToken,
      items: lines,
      subtotal: request.subtotal,
      discount: request.discount,
      total: request.total,
      paymentMethod: request.paymentMethod,
      pickupType: request.pickupType,
      customerPhone: request.customerPhone,
      cardInfo: boundCardEvidence(request.cardInfo ?? null),
      b2bCompanyId: request.b2bCompanyId ?? null,
      orderPrefix: ctx.orderPrefix,
      barcodeCode: request.barcodeCode ?? null,
      userCouponCode: request.userCouponCode ?? null,
      rewardDrinkExclude: request.rewardDrinkExclude ?? 0,
      stampCouponIds: request.stampCouponIds ?? [],
      pagerNumber: normalizePagerNumber(request.pagerNumber),
      inumberRedemption: reduceRedemption(request.inumberRedemption),
      discountGroupRedemption: request.discountGroupRedemption ?? null,
    },
  };
}

/** A client order id's length, for the estimate of an order that has none yet. */
const CLIENT_ORDER_ID_SAMPLE = "00000000-0000-4000-8000-000000000000";

/**
 * Whether the queue could still take this order, asked before its charge: the
 * request has no card evidence yet, which the queue's check reserves room for.
 */
export function queueCanTakeOrder(
  ctx: Pick<CreateOrderContext, "deviceOrderToken" | "orderPrefix" | "queue" | "storeId">,
  request: KioskOrderRequest,
): boolean {
  const lines = attachCouponAllocationsToItems(
    buildOrderLines(request.items),
    request.couponLineIds,
  );
  const id = request.clientOrderId || CLIENT_ORDER_ID_SAMPLE;
  return ctx.queue.canTake(queuedEntryOf(ctx, ctx.storeId ?? "", request, lines, id));
}

async function queueOrder(
  ctx: CreateOrderContext,
  request: KioskOrderRequest,
  lines: KioskOrderLine[],
  clientOrderId: string,
): Promise<KioskOrderResult> {
  const entry = queuedEntryOf(ctx, ctx.storeId as string, request, lines, clientOrderId);
  try {
    await ctx.queue.enqueueOfflineOrder(entry);
  } catch (error) {
    console.error("[Kiosk 오프라인 큐] 주문 영속 저장 실패", error);
    return { success: false, commitAmbiguous: true, clientOrderId, error: DURABLE_SAVE_FAILED };
  }
  ctx.setActiveOrder({
    id: `offline-${clientOrderId}`,
    orderNumber: entry.offlineOrderNumber,
    status: "pending",
    estimatedTime: ctx.waitMinutes,
    totalAmount: request.total,
    paymentMethod: request.paymentMethod,
    clientOrderId,
  });
  const payload = buildLanOrderPayload(entry);
  if (payload) {
    const sent = ctx.getBus().send("order_created", payload);
    await ctx.queue
      .updateLanDelivery(
        clientOrderId,
        {
          state: sent ? "sent" : "pending",
          attempts: 1,
          lastAttemptAt: new Date().toISOString(),
          lastError: sent ? "POS_ACK_WAITING" : "POS_LAN_SOCKET_NOT_OPEN",
        },
        // Only a diagnosis: the order stays to be resent until acknowledged.
        { write: "memory" },
      )
      .catch((error: unknown) => console.warn("[Kiosk LAN] 최초 전송 상태 저장 실패", error));
    if (sent) console.info("[Kiosk LAN] order_created 전송, POS ACK 대기");
    else console.warn("[Kiosk LAN] 미연결 — 큐를 보존하고 자동 재전송합니다");
  }
  return {
    success: true,
    orderId: `offline-${clientOrderId}`,
    orderNumber: entry.offlineOrderNumber,
    estimatedTime: ctx.waitMinutes,
    stamp: { success: false, error: "OFFLINE" },
    clientOrderId,
  };
}

function committedOrder(
  ctx: CreateOrderContext,
  request: KioskOrderRequest,
  reply: KioskCreateOrderResult,
  clientOrderId: string,
  stamp: KioskStamp,
): KioskOrderResult {
  const orderId = String(reply.order_id ?? "");
  const orderNumber = pickOrderNumberText(reply.display_number, reply.order_number);
  const estimatedTime =
    typeof reply.estimated_time === "number" ? reply.estimated_time : ctx.waitMinutes;
  ctx.setActiveOrder({
    id: orderId,
    orderNumber,
    status: reply.status || "pending",
    estimatedTime,
    totalAmount: request.total,
    paymentMethod: request.paymentMethod,
    clientOrderId,
  });
  ctx.recordLanguage(orderId);
  return { success: true, orderId, orderNumber, estimatedTime, stamp, clientOrderId };
}

export async function createKioskOrderWith(
  ctx: CreateOrderContext,
  request: KioskOrderRequest,
): Promise<KioskOrderResult> {
  const voucher = request.inumberRedemption;
  const voucherError = voucherCheck(voucher);
  if (voucherError) return { success: false, error: voucherError };
  if (voucher && (!ctx.client || !ctx.storeId || !ctx.deviceOrderToken)) {
    return { success: false, error: "INUMBER_ONLINE_ORDER_REQUIRED" };
  }
  if (!ctx.storeId) return { success: false, error: "매장이 연결되지 않았습니다" };
  if (!ctx.deviceOrderToken) {
    return { success: false, error: "단말 주문 권한이 만료되었습니다. 매장을 다시 연결해 주세요." };
  }
  const lines = attachCouponAllocationsToItems(
    buildOrderLines(request.items),
    request.couponLineIds,
  );
  const clientOrderId = request.clientOrderId || randomUuid();
  const storeId = ctx.storeId;
  const token = ctx.deviceOrderToken;

  if (ctx.connectivity === "offline" || !ctx.client) {
    console.warn("[Kiosk] Supabase offline 확정 — RPC 우회, 로컬 큐로 직행");
    return queueOrder(ctx, request, lines, clientOrderId);
  }
  const client = ctx.client;
  let committed: KioskCreateOrderResult | null = null;
  try {
    let calls = 0;
    const params = orderRpcParams(
      { ...request, storeId, items: lines },
      clientOrderId,
      ctx.orderPrefix,
      token,
      ctx.orderNoBase,
    );
    const lookup = () =>
      lookupCommittedOrder(client, storeId, token, clientOrderId, request.total, ctx.waitMinutes);
    const outcome = await resolveOrderRpcCommit({
      invoke: () => {
        calls += 1;
        return client.rpc("kiosk_create_order", params) as PromiseLike<
          RpcResponse<KioskCreateOrderResult>
        >;
      },
      lookup,
      failureFallbackMessage: "Unknown error",
      onLookupError: (error) => console.warn("[Kiosk] order commit recovery lookup failed", error),
    });
    let recovered = false;
    if (outcome.kind === "failed") {
      const second = await lookupOrderAfterFailure({
        error: outcome.error,
        invokeCount: calls,
        lookup,
      });
      if (second.kind === "committed") {
        console.warn("[Kiosk] order RPC reported failure but the order exists — kept as committed");
        committed = second.result;
        recovered = true;
      } else if (second.kind === "ambiguous") {
        console.warn(
          "[Kiosk] order RPC failure may hide a committed order — durable idempotent replay queued",
        );
        return queueOrder(ctx, request, lines, clientOrderId);
      } else {
        return { success: false, error: outcome.error, clientOrderId };
      }
    } else if (outcome.kind === "ambiguous") {
      console.warn("[Kiosk] order commit status ambiguous — durable idempotent replay queued");
      return queueOrder(ctx, request, lines, clientOrderId);
    } else {
      committed = outcome.result;
      recovered = outcome.recovered;
    }
    if (recovered) console.info("[Kiosk] recovered committed order by client_order_id");
    const reply = committed;
    if (voucher) {
      const outcomeOfVoucher = await ctx.recordVoucher(
        voucherIntent(reply.order_id, storeId, voucher as unknown as Record<string, unknown>),
        ctx.sender,
      );
      if (!outcomeOfVoucher.ok) {
        console.warn(
          `[Kiosk] iNumber recordOnly not confirmed (${outcomeOfVoucher.queued ? "queued for retry" : "NOT durable"})`,
        );
      }
    }
    return committedOrder(ctx, request, reply, clientOrderId, mapStamp(reply.stamp));
  } catch (error) {
    console.error("[Kiosk] createKioskOrder exception", error);
    if (committed) {
      return committedOrder(ctx, request, committed, clientOrderId, {
        success: false,
        error: "POST_COMMIT_CLIENT_ERROR",
      });
    }
    if (isTransientOrderRpcFailure(error)) {
      console.warn("[Kiosk] escaped transport ambiguity — durable idempotent replay queued");
      return queueOrder(ctx, request, lines, clientOrderId);
    }
    return { success: false, error: error instanceof Error ? error.message : String(error) };
  }
}

export interface ReplayContext {
  client: RpcClient;
  currentStoreId: string | null;
  currentToken: string | null;
  waitMinutes: number | null;
  orderNoBase: number | null;
  recordVoucher: (
    intent: Record<string, unknown>,
    sender: RecordOnlySender,
  ) => Promise<RecordOnlyOutcome>;
  sender: RecordOnlySender;
  /** Records a queued order's discount-group codes once it has its id (in the background). */
  redeemGroups?: (orderId: string, storeId: string, batch: DiscountGroupRedemptionBatch) => void;
}

const REPLAY_TIMEOUT_MESSAGE = "Order replay timeout; commit outcome unknown";

/** One replay of a queued order, with its own client order id. */
export async function replayQueuedOrder(
  ctx: ReplayContext,
  entry: OfflineQueuedOrder,
): Promise<ReplayAnswer> {
  const p = entry.params;
  const token = ctx.currentToken || p.deviceOrderToken || null;
  let answer: RpcResponse<KioskCreateOrderResult>;
  try {
    // One hung request would otherwise hold back every replay behind it.
    answer = await withStageDeadline(
      ctx.client.rpc(
        "kiosk_create_order",
        orderRpcParams(p, entry.id, p.orderPrefix, token, ctx.orderNoBase),
      ) as PromiseLike<RpcResponse<KioskCreateOrderResult>>,
      "order_commit",
    );
  } catch (thrown) {
    if (!isCheckoutStageTimeout(thrown)) throw thrown;
    const failure = { code: "CLIENT_ORDER_TIMEOUT", message: REPLAY_TIMEOUT_MESSAGE };
    return { success: false, error: `CLIENT_ORDER_TIMEOUT: ${REPLAY_TIMEOUT_MESSAGE}`, failure };
  }
  const { data, error } = answer;
  let reply = data;
  if (error) {
    const message = orderRpcFailureMessage(error);
    // A duplicate of its own client order id means an earlier replay wrote it.
    if (!isDuplicateClientOrderFailure(message))
      return { success: false, error: message, failure: error };
    reply = await withStageDeadline(
      lookupCommittedOrder(ctx.client, p.storeId, token, entry.id, p.total, ctx.waitMinutes),
      "order_lookup",
    ).catch(() => null);
    if (!reply) return { success: false, error: message, failure: error };
  }
  const voucher = p.inumberRedemption as Record<string, unknown> | null;
  if (reply?.success && voucher) {
    try {
      const intent = voucherIntent(reply.order_id, p.storeId, voucher);
      if (reply.order_id && ctx.currentToken && p.storeId === ctx.currentStoreId) {
        ctx
          .recordVoucher(intent, ctx.sender)
          .catch((e: unknown) =>
            console.error("[Kiosk 오프라인 큐] 기프티콘 recordOnly 바인딩 예외", e),
          );
      } else {
        console.warn("[Kiosk 오프라인 큐] 기프티콘 recordOnly 바인딩 생략(주문 id/단말 문맥 없음)");
      }
    } catch (e) {
      console.error("[Kiosk 오프라인 큐] 기프티콘 recordOnly 준비 실패", e);
    }
  }
  const batch = p.discountGroupRedemption;
  if (reply?.success && reply.order_id && batch && p.storeId === ctx.currentStoreId)
    ctx.redeemGroups?.(String(reply.order_id), p.storeId, batch);
  return {
    success: reply?.success === true,
    orderNumber: reply?.order_number ?? null,
    error: reply?.error ?? null,
    failure: reply?.error ?? null,
  };
}
