// Committing a paid order to the hosted back end. The procedure is idempotent
// by the client order id, so a lost answer is never a reason for a second
// order: failures are sorted into definite, retryable and unknown, and an
// unknown outcome is looked up by the client order id before anyone calls it
// ambiguous.

import { isCheckoutStageTimeout, withCheckoutStageDeadline } from "../shared/stageDeadline";

export const TRANSIENT_DB_CODES = new Set([
  "57014",
  "57P01",
  "57P02",
  "57P03",
  "55P03",
  "40001",
  "40P01",
  "53100",
  "53200",
  "53300",
  "53400",
  "08000",
  "08001",
  "08003",
  "08004",
  "08006",
  "08007",
]);
export const TRANSIENT_GATEWAY_CODES = new Set(["PGRST000", "PGRST001", "PGRST002", "PGRST003"]);
export const IMMEDIATELY_RETRYABLE_CODES = new Set(["57014", "55P03", "40001", "40P01"]);

const NETWORK_PATTERN =
  /failed to fetch|fetch failed|network(?:error| error| request failed)|load failed|connection (?:refused|reset|closed)|econn(?:refused|reset|aborted)|etimedout|gateway timeout|service unavailable|upstream[^ ]* timeout|aborterror|request timeout|canceling statement|statement timeout|too many connections|server closed the connection|terminating connection/;
const DUPLICATE_KEY_PATTERN =
  /orders_client_order_id_unique|duplicate key[^\n]*client_order_id|client_order_id[^\n]*already exists/i;

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null;

function nested(failure: unknown): Obj | null {
  return isObj(failure) && isObj(failure.error) ? failure.error : null;
}

/** The codes of a failure and of its nested error, upper-cased, empty ones dropped. */
export function failureCodes(failure: unknown): string[] {
  const out: string[] = [];
  for (const o of [isObj(failure) ? failure : null, nested(failure)]) {
    const code = o?.code;
    if (code === undefined || code === null) continue;
    const text = String(code).trim().toUpperCase();
    if (text) out.push(text);
  }
  return out;
}

function browserOffline(): boolean {
  return typeof navigator !== "undefined" && navigator.onLine === false;
}

const isPermanentCode = (c: string) => c === "P0001" || /^(22|23|28|42)/.test(c);

export function isPermanentOrderRpcFailure(failure: unknown): boolean {
  return failureCodes(failure).some(isPermanentCode);
}

function failureTexts(failure: unknown): string {
  const parts: string[] = [];
  for (const o of [isObj(failure) ? failure : null, nested(failure)]) {
    if (!o) continue;
    for (const k of ["message", "details", "hint"]) {
      if (o[k] !== undefined && o[k] !== null) parts.push(String(o[k]));
    }
  }
  if (failure instanceof Error) parts.push(failure.message);
  return parts.join(" ").toLowerCase();
}

export function isTransientOrderRpcFailure(failure: unknown): boolean {
  if (isPermanentOrderRpcFailure(failure)) return false;
  if (browserOffline()) return true;
  if (!isObj(failure)) return NETWORK_PATTERN.test(String(failure ?? "").toLowerCase());
  const statusOf = (o: Obj | null) => (typeof o?.status === "number" ? o.status : undefined);
  const status = statusOf(failure) ?? statusOf(nested(failure)) ?? 0;
  if (status >= 500 || status === 408 || status === 429) return true;
  if (
    failureCodes(failure).some((c) => TRANSIENT_DB_CODES.has(c) || TRANSIENT_GATEWAY_CODES.has(c))
  )
    return true;
  return NETWORK_PATTERN.test(failureTexts(failure));
}

export function isImmediatelyRetryableOrderRpcFailure(failure: unknown): boolean {
  if (isPermanentOrderRpcFailure(failure) || browserOffline()) return false;
  return failureCodes(failure).some((c) => IMMEDIATELY_RETRYABLE_CODES.has(c));
}

export function orderRpcFailureMessage(error: unknown): string {
  if (isObj(error) && !(error instanceof Error)) {
    for (const k of ["message", "details", "hint"]) {
      const v = error[k];
      if (v !== undefined && v !== null && String(v) !== "") return String(v);
    }
  }
  if (error instanceof Error) return error.message;
  if (error === undefined || error === null) return "Unknown error";
  return typeof error === "string" ? error : String(error);
}

// ---------------------------------------------------------------------------
// Order as sent and as answered

export interface OrderStampReply {
  success?: boolean;
  user_name?: string | null;
  previous_count?: number;
  added?: number;
  current_count?: number;
  target_count?: number;
  is_completed?: boolean;
  error?: string | null;
  duplicate?: boolean;
}

export interface KioskCreateOrderResult {
  success?: boolean;
  order_id?: string;
  order_number?: string | null;
  display_number?: number | string | null;
  estimated_time?: number | null;
  status?: string | null;
  error?: string | null;
  stamp?: OrderStampReply | null;
  duplicate?: boolean;
}

export interface RpcResponse<T = unknown> {
  data: T | null;
  error: unknown;
  status?: number;
}

export type OrderCommitOutcome =
  | { kind: "committed"; result: KioskCreateOrderResult; recovered: boolean }
  | { kind: "failed"; error: string }
  | { kind: "ambiguous"; error: string; commitMayExist: boolean };

export interface ResolveOrderRpcCommitOptions {
  invoke: () => PromiseLike<RpcResponse<KioskCreateOrderResult>>;
  lookup: () => Promise<KioskCreateOrderResult | null>;
  wait?: (ms: number) => Promise<void>;
  requestTimeoutMs?: number;
  lookupTimeoutMs?: number;
  failureFallbackMessage: string;
  onLookupError?: (error: unknown) => void;
}

const defaultWait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * One call of the procedure (30 s), at most one more for the short list of
 * database conditions worth an immediate retry, and a lookup by client order
 * id before an unknown outcome is called ambiguous.
 */
export async function resolveOrderRpcCommit(
  options: ResolveOrderRpcCommitOptions,
): Promise<OrderCommitOutcome> {
  const wait = options.wait ?? defaultWait;
  const requestTimeoutMs = options.requestTimeoutMs ?? 30_000;
  const lookupTimeoutMs = options.lookupTimeoutMs ?? 10_000;

  const attempt = async (): Promise<RpcResponse<KioskCreateOrderResult>> => {
    try {
      return await withCheckoutStageDeadline(
        Promise.resolve(options.invoke()),
        "order_commit",
        requestTimeoutMs,
      );
    } catch (error) {
      if (isCheckoutStageTimeout(error)) {
        return {
          data: null,
          error: {
            code: "CLIENT_ORDER_TIMEOUT",
            message: "Order request timeout; commit outcome unknown",
          },
        };
      }
      return { data: null, error };
    }
  };
  const lookupOnce = async (): Promise<KioskCreateOrderResult | null> => {
    try {
      return await withCheckoutStageDeadline(options.lookup(), "order_lookup", lookupTimeoutMs);
    } catch (error) {
      options.onLookupError?.(error);
      return null;
    }
  };
  const replied = (
    data: KioskCreateOrderResult | null,
    recovered: boolean,
    fallback: string,
  ): OrderCommitOutcome =>
    data?.success === true
      ? { kind: "committed", result: data, recovered }
      : { kind: "failed", error: (data?.error ? String(data.error) : "") || fallback };
  const ambiguous = (error: string, commitMayExist: boolean): OrderCommitOutcome => ({
    kind: "ambiguous",
    error: `ORDER_COMMIT_STATUS_AMBIGUOUS: ${error}`,
    commitMayExist,
  });

  // A reply without a success flag is no answer at all: the order may exist,
  // so it is never reported as a definite failure (which would cancel the charge).
  const malformed = async (): Promise<OrderCommitOutcome> => {
    await wait(150);
    const found = await lookupOnce();
    if (found) return { kind: "committed", result: found, recovered: true };
    return ambiguous("reply without a success flag", true);
  };
  const proper = (data: unknown) => isObj(data) && typeof data.success === "boolean";

  const first = await attempt();
  if (!first.error && !proper(first.data)) return malformed();
  if (!first.error) return replied(first.data, false, options.failureFallbackMessage);
  const firstMessage = orderRpcFailureMessage(first.error);
  // The whole response is classified, so its HTTP status counts.
  if (!isTransientOrderRpcFailure(first)) return { kind: "failed", error: firstMessage };
  if (!isImmediatelyRetryableOrderRpcFailure(first)) {
    await wait(150);
    const found = await lookupOnce();
    if (found) return { kind: "committed", result: found, recovered: true };
    return ambiguous(`${firstMessage}; immediate retry deferred`, true);
  }

  await wait(150);
  const second = await attempt();
  if (!second.error && !proper(second.data)) return malformed();
  if (!second.error) return replied(second.data, true, "retry result unavailable");
  const secondMessage = orderRpcFailureMessage(second.error);
  if (!isTransientOrderRpcFailure(second)) return { kind: "failed", error: secondMessage };
  const retryableAgain = isImmediatelyRetryableOrderRpcFailure(second);
  if (!retryableAgain) {
    await wait(350);
    const found = await lookupOnce();
    if (found) return { kind: "committed", result: found, recovered: true };
  }
  return ambiguous(`${firstMessage}; retry: ${secondMessage}`, !retryableAgain);
}

export interface LookupOrderAfterFailureOptions {
  error: string;
  invokeCount: number;
  lookup: () => Promise<KioskCreateOrderResult | null>;
  wait?: (ms: number) => Promise<void>;
  lookupTimeoutMs?: number;
}

export type LookupAfterFailure =
  | { kind: "committed"; result: KioskCreateOrderResult }
  | { kind: "ambiguous" }
  | { kind: "failed" };

/** A second look after a definite failure: the order may exist all the same. */
export async function lookupOrderAfterFailure(
  options: LookupOrderAfterFailureOptions,
): Promise<LookupAfterFailure> {
  const wait = options.wait ?? defaultWait;
  const limit = options.lookupTimeoutMs ?? 4_000;
  const look = async () => {
    try {
      return await withCheckoutStageDeadline(options.lookup(), "order_lookup", limit);
    } catch {
      return null;
    }
  };
  try {
    const found = await look();
    if (found) return { kind: "committed", result: found };
    if (DUPLICATE_KEY_PATTERN.test(options.error) || options.invokeCount > 1) {
      await wait(500);
      const again = await look();
      return again ? { kind: "committed", result: again } : { kind: "ambiguous" };
    }
    return { kind: "failed" };
  } catch {
    return { kind: "ambiguous" };
  }
}

export function isDuplicateClientOrderFailure(text: string): boolean {
  return DUPLICATE_KEY_PATTERN.test(text);
}

export interface TrackedOrderRow {
  id: string;
  status: string;
  estimated_time: number | null;
  channel: string;
  total: number;
  order_number: string | null;
  display_number: number | string | null;
}

export interface RpcClient {
  rpc: (name: string, params: Record<string, unknown>) => PromiseLike<RpcResponse>;
}

/** The committed order of a client order id, or null; throws on a back-end error. */
export async function lookupCommittedOrder(
  client: RpcClient,
  storeId: string,
  deviceOrderToken: string | null,
  clientOrderId: string,
  expectedTotal: number,
  waitMinutes: number | null,
): Promise<KioskCreateOrderResult | null> {
  const { data, error } = await client.rpc("kiosk_read_tracked_order", {
    p_store_id: storeId,
    p_device_order_token: deviceOrderToken,
    p_client_order_id: clientOrderId,
    p_expected_total: expectedTotal,
  });
  if (error) throw error;
  const row = data as TrackedOrderRow | null;
  if (!row || !isObj(row)) return null;
  if (row.channel !== "kiosk" || row.total !== expectedTotal) {
    throw new Error("ORDER_COMMIT_RECOVERY_IDENTITY_MISMATCH");
  }
  return {
    success: true,
    order_id: row.id,
    order_number: row.order_number,
    display_number: row.display_number,
    estimated_time: row.estimated_time ?? waitMinutes,
    status: row.status,
    stamp: { success: false, error: "COMMIT_RECOVERED", added: 0, duplicate: true },
  };
}

// ---------------------------------------------------------------------------
// Pager numbers and order numbers

/** Digits only, at least 1, written back without leading zeros, at most three characters. */
export function normalizePagerNumber(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const t = value.trim();
  if (!/^[0-9]+$/.test(t)) return null;
  const n = Number.parseInt(t, 10);
  if (!Number.isSafeInteger(n) || n < 1) return null;
  const text = String(n);
  return text.length <= 3 ? text : null;
}

export function attachPagerNumber(cardInfo: Obj | null | undefined, pager: unknown): Obj | null {
  const normalized = normalizePagerNumber(pager);
  if (normalized === null) return cardInfo ?? null;
  return { ...(cardInfo ?? {}), kiosk_pager_number: normalized };
}

function numberText(value: unknown): string {
  if (typeof value === "number" && Number.isFinite(value)) return String(Math.trunc(value));
  if (typeof value === "string" && value.trim() !== "") return value.trim();
  return "";
}

export function pickOrderNumberText(displayNumber: unknown, orderNumber: unknown): string {
  return numberText(displayNumber) || numberText(orderNumber);
}
