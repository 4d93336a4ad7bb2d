// When a queued order is replayed and fails: try again later (exponential
// back-off with jitter), or stop and hand it to staff. An order that no replay
// can ever commit is stopped, never dropped.

import { failureCodes } from "./orderCommit";

export const ORDER_REPLAY_MAX_ATTEMPTS = 24;
export const ORDER_REPLAY_ATTEMPTS_MIN_ELAPSED_MS = 30 * 60 * 1000;
export const ORDER_REPLAY_DEADLINE_MS = 24 * 60 * 60 * 1000;
export const COUPON_BOUND_ORDER_REPLAY_DEADLINE_MS = 6 * 60 * 60 * 1000;
export const ORDER_REPLAY_BASE_DELAY_MS = 30_000;
export const ORDER_REPLAY_MAX_DELAY_MS = 900_000;

const DAY_MS = 86_400_000;
const KST_OFFSET_MS = 9 * 60 * 60 * 1000;

export const ALREADY_CLAIMED_MARKERS = [
  "TERMINAL_TRANSACTION_ALREADY_CLAIMED",
  "ORDERS_CLIENT_ORDER_ID_UNIQUE",
  "DUPLICATE KEY VALUE VIOLATES UNIQUE CONSTRAINT",
];
export const PERMANENT_BUSINESS_MARKERS = [
  "INVALID_STAMP_REWARD_COUPON_SET",
  "DUPLICATE_STAMP_COUPON_ID",
  "STAMP_COUPON_OWNER_MISMATCH",
  "STAMP_COUPON_EXCEEDS_ELIGIBLE_ITEMS",
  "COUPON_OWNER_REQUIRED",
  "USER_COUPON_DISCOUNT_MISMATCH",
  "COUPON_RESERVED_FOR_PAYMENT",
  "INVALID_TOTAL",
  "MENU_SOLD_OUT",
  "STORE_CONTEXT_MISMATCH",
  "INUMBER_OFFLINE_FALLBACK_FORBIDDEN",
];

export type ReplayDecision =
  { action: "block"; reason: string; detail: string } | { action: "retry"; delayMs: number };

export interface DecideOrderReplayInput {
  failure: unknown;
  failedAttemptCount: number;
  queuedAt: string | null | undefined;
  hasCouponBinding?: boolean;
  nowMs?: number;
  random?: () => number;
  delayMs?: (attempts: number) => number;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null;

/** The failure as one upper-case text: its messages, codes and the nested error's. */
export function orderReplayFailureText(failure: unknown): string {
  if (!isObj(failure)) return String(failure ?? "").toUpperCase();
  const parts: unknown[] = [failure.message, failure.details, failure.hint, failure.code];
  if (typeof failure.error === "string") parts.push(failure.error);
  if (isObj(failure.error)) {
    const e = failure.error;
    parts.push(e.message, e.details, e.hint, e.code);
  }
  // An error's message is already its "message" member.
  return parts
    .filter((p) => p !== undefined && p !== null)
    .map(String)
    .join(" ")
    .toUpperCase();
}

export function orderHasCouponBinding(params: {
  stampCouponIds?: unknown;
  userCouponCode?: unknown;
}): boolean {
  const ids = params.stampCouponIds;
  const code = params.userCouponCode;
  return (Array.isArray(ids) && ids.length > 0) || (typeof code === "string" && code !== "");
}

/** The next midnight of Korea Standard Time after t (a midnight itself gives the next one). */
export function kstDayEndMs(t: number): number {
  const shifted = t + KST_OFFSET_MS;
  return Math.floor(shifted / DAY_MS) * DAY_MS + DAY_MS - KST_OFFSET_MS;
}

export function getOrderRpcReplayDelayMs(
  attempts: number,
  random: () => number = Math.random,
): number {
  const n = Number.isFinite(attempts) ? Math.max(1, Math.trunc(attempts)) : 1;
  const base = Math.min(
    ORDER_REPLAY_MAX_DELAY_MS,
    ORDER_REPLAY_BASE_DELAY_MS * 2 ** Math.min(n - 1, 20),
  );
  const raw = random();
  const r = Number.isFinite(raw) ? Math.min(1, Math.max(0, raw)) : 0.5;
  return Math.min(ORDER_REPLAY_MAX_DELAY_MS, Math.round(base * (0.8 + 0.4 * r)));
}

export function decideOrderReplay(input: DecideOrderReplayInput): ReplayDecision {
  const m = orderReplayFailureText(input.failure);
  const claimed = ALREADY_CLAIMED_MARKERS.find((e) => m.includes(e));
  if (claimed) {
    return {
      action: "block",
      reason: "ALREADY_CLAIMED",
      detail: `이미 등록된 승인/주문키입니다 (${claimed}). 중복 생성 위험이 있어 재시도를 멈춥니다.`,
    };
  }
  const business = PERMANENT_BUSINESS_MARKERS.find((e) => m.includes(e));
  if (business) {
    return {
      action: "block",
      reason: "PERMANENT_BUSINESS_REJECTION",
      detail: `서버가 업무 규칙으로 거부했습니다 (${business}). 재시도해도 결과가 바뀌지 않습니다.`,
    };
  }
  const codes = failureCodes(input.failure);
  if (codes.some((c) => c === "P0001" || /^(22|23|28|42)/.test(c))) {
    return {
      action: "block",
      reason: "PERMANENT_BUSINESS_REJECTION",
      detail: `서버가 확정 실패로 회신했습니다 (${codes.join(", ")}). 재시도 대상이 아닙니다.`,
    };
  }
  const now = input.nowMs ?? Date.now();
  const q = input.queuedAt ? Date.parse(input.queuedAt) : NaN;
  const couponBound = input.hasCouponBinding ?? false;
  if (Number.isFinite(q)) {
    const deadline = couponBound
      ? Math.min(q + COUPON_BOUND_ORDER_REPLAY_DEADLINE_MS, kstDayEndMs(q))
      : q + ORDER_REPLAY_DEADLINE_MS;
    if (now >= deadline) {
      return {
        action: "block",
        reason: "REPLAY_DEADLINE_EXCEEDED",
        detail: couponBound
          ? "쿠폰이 묶인 주문의 재생 기한(KST 영업일 경계)이 지났습니다. 쿠폰이 만료되어 재생이 불가능합니다."
          : "재생 기한이 지났습니다. 승인 대사가 필요합니다.",
      };
    }
  }
  const elapsed = Number.isFinite(q) ? now - q : Infinity;
  if (
    input.failedAttemptCount >= ORDER_REPLAY_MAX_ATTEMPTS &&
    elapsed >= ORDER_REPLAY_ATTEMPTS_MIN_ELAPSED_MS
  ) {
    return {
      action: "block",
      reason: "REPLAY_ATTEMPTS_EXHAUSTED",
      detail: `재시도 상한(${ORDER_REPLAY_MAX_ATTEMPTS}회)에 도달했습니다. 마지막 오류: ${m.slice(0, 200)}`,
    };
  }
  const delayMs = input.delayMs
    ? input.delayMs(input.failedAttemptCount)
    : getOrderRpcReplayDelayMs(input.failedAttemptCount, input.random);
  return { action: "retry", delayMs };
}
