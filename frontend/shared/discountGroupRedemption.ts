// Records the discount-group codes an order used, once the order has its id in
// the back end. The discount was already given, so a failure must not be lost:
// the call is tried a few times, and when it still fails head office gets an
// evidence event naming the order. Used by the checkout after a commit and by
// the offline replay once a queued order has been written.

import { isPostgresUuid } from "../shell/uuid";

export interface DiscountGroupRedemptionBatch {
  groupId: string;
  redemptions: { code: string; redeemed_amount: number; authorization_token: string }[];
}

export interface RedemptionRpcReply {
  data: unknown;
  error: unknown;
}

export interface RedemptionTarget {
  rpc: (name: string, params: Record<string, unknown>) => PromiseLike<RedemptionRpcReply>;
  storeId: string;
  deviceOrderToken: string;
  orderId: string;
  batch: DiscountGroupRedemptionBatch;
}

export interface RedemptionOptions {
  /** Waits before the second, third, ... try. */
  delaysMs?: readonly number[];
  wait?: (ms: number) => Promise<void>;
  recordIncident: (
    state: string,
    amount: number,
    method: string,
    result: null,
    attemptId: null,
    storeId: string,
    ids: { orderId: string | null },
  ) => Promise<void>;
  log?: (message: string, detail?: unknown) => void;
}

export const REDEMPTION_RETRY_DELAYS_MS = [1_000, 3_000, 9_000] as const;
export const REDEMPTION_FAILED_STATE = "discount_group_redemption_failed";

function failureOf(reply: RedemptionRpcReply): string | null {
  if (reply.error) {
    const message = (reply.error as { message?: unknown }).message;
    return typeof message === "string" && message ? message : "RPC_ERROR";
  }
  const data = reply.data as { success?: unknown; error?: unknown } | null;
  if (data && typeof data === "object" && data.success === false)
    return typeof data.error === "string" && data.error ? data.error : "REDEMPTION_REFUSED";
  return null;
}

const defaultWait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** True once the back end took the batch; false after the last try failed (and was reported). */
export async function applyDiscountGroupRedemptions(
  target: RedemptionTarget,
  options: RedemptionOptions,
): Promise<boolean> {
  const delays = options.delaysMs ?? REDEMPTION_RETRY_DELAYS_MS;
  const wait = options.wait ?? defaultWait;
  const log = options.log ?? ((m: string, d?: unknown) => console.warn(m, d));
  let last = "";
  for (let attempt = 0; attempt <= delays.length; attempt++) {
    if (attempt > 0) await wait(delays[attempt - 1]);
    try {
      const failure = failureOf(
        await target.rpc("terminal_apply_discount_group_redemptions", {
          p_group_id: target.batch.groupId,
          p_order_id: target.orderId,
          p_redemptions: target.batch.redemptions,
          p_store_id: target.storeId,
          p_device_order_token: target.deviceOrderToken,
          p_device_type: "kiosk",
        }),
      );
      if (failure === null) return true;
      last = failure;
    } catch (error) {
      last = error instanceof Error ? error.message : String(error);
    }
    log("[Kiosk] discount group redemption batch failed", last);
  }
  const amount = target.batch.redemptions.reduce(
    (sum, r) => sum + (Number.isInteger(r.redeemed_amount) ? r.redeemed_amount : 0),
    0,
  );
  await options.recordIncident(
    `${REDEMPTION_FAILED_STATE}:${last.replace(/[^A-Za-z0-9_-]/g, "").slice(0, 64) || "UNKNOWN"}`,
    Math.max(0, amount),
    "discount_group",
    null,
    null,
    target.storeId,
    { orderId: isPostgresUuid(target.orderId) ? target.orderId : null },
  );
  return false;
}
