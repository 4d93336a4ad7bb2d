// One payment-evidence event: a step of a payment at the terminal that head
// office reconciles against orders. Built here, checked before it is stored or
// sent; the native journal and the back end keep it unchanged.

import type { PaymentResponse } from "../../shell/commands";
import { isPostgresUuid } from "../../shell/uuid";

export interface TerminalIncidentEvent {
  event_id: string;
  attempt_id: string;
  store_id: string;
  channel: "kiosk" | "pos";
  method: string;
  amount: number;
  occurred_at: string;
  state: string;
  approval_no?: string | null;
  transaction_id?: string | null;
  transaction_date?: string | null;
  client_order_id?: string | null;
  order_id?: string | null;
  [key: string]: unknown;
}

/** What an event reads of a payment result, the keys the checkout adds included. */
export type IncidentPaymentResult = Partial<PaymentResponse> & {
  checkout_attempt_id?: string;
  checkout_store_id?: string;
  checkout_client_order_id?: string;
  checkout_order_id?: string;
};

export interface IncidentOrderIds {
  clientOrderId?: string | null;
  orderId?: string | null;
}

export const INCIDENT_STATE_MAX = 128;
export const INCIDENT_METHOD_MAX = 32;
const AMOUNT_MAX = 2_147_483_647;
const ISO_UTC = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?Z$/;
const ROUTINE_STATES = new Set(["requested", "approved"]);

/** "requested" and "approved"; every other state is for head office to look at. */
export function isRoutineTerminalIncidentState(state: unknown): boolean {
  return typeof state === "string" && ROUTINE_STATES.has(state);
}

function isIsoUtcMoment(value: unknown): boolean {
  if (typeof value !== "string" || !ISO_UTC.test(value)) return false;
  const ms = Date.parse(value);
  if (!Number.isFinite(ms)) return false;
  // Rolls over for a day that does not exist (30 February) and then differs.
  const full = value.length === 20 ? `${value.slice(0, 19)}.000Z` : value;
  return new Date(ms).toISOString() === full;
}

function isOptionalText(value: unknown, max: number): boolean {
  return (
    value === undefined || value === null || (typeof value === "string" && value.length <= max)
  );
}

function isBoundedText(value: unknown, max: number): boolean {
  return typeof value === "string" && value !== "" && value.length <= max;
}

export function isTerminalIncidentEvent(value: unknown): value is TerminalIncidentEvent {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const e = value as Record<string, unknown>;
  return (
    isIsoUtcMoment(e.occurred_at) &&
    isPostgresUuid(e.event_id) &&
    isPostgresUuid(e.attempt_id) &&
    isPostgresUuid(e.store_id) &&
    (e.channel === "pos" || e.channel === "kiosk") &&
    isBoundedText(e.method, INCIDENT_METHOD_MAX) &&
    isBoundedText(e.state, INCIDENT_STATE_MAX) &&
    Number.isInteger(e.amount) &&
    (e.amount as number) >= 0 &&
    (e.amount as number) <= AMOUNT_MAX &&
    [e.client_order_id, e.order_id].every(
      (id) => id === undefined || id === null || isPostgresUuid(id),
    ) &&
    isOptionalText(e.approval_no, 64) &&
    isOptionalText(e.transaction_id, 128) &&
    isOptionalText(e.transaction_date, 32)
  );
}

function firstText(...values: unknown[]): string | undefined {
  for (const v of values) if (typeof v === "string" && v !== "") return v;
  return undefined;
}

export interface IncidentInput {
  state: string;
  amount: number;
  method: string;
  result?: IncidentPaymentResult | null;
  attemptId?: string | null;
  storeId?: string | null;
  ids?: IncidentOrderIds | null;
  /** The store id kept by the store connection, read when neither the caller nor the result has one. */
  storedStoreId?: () => string | null;
  now?: () => Date;
}

/** The event of one step; keys in the order head office reads them. */
export function buildTerminalIncidentEvent(input: IncidentInput): TerminalIncidentEvent {
  const result = input.result ?? undefined;
  const event: TerminalIncidentEvent = {
    event_id: crypto.randomUUID(),
    attempt_id: firstText(input.attemptId, result?.checkout_attempt_id) ?? crypto.randomUUID(),
    store_id:
      firstText(input.storeId, result?.checkout_store_id) ??
      firstText(input.storedStoreId?.()) ??
      "",
    channel: "kiosk",
    method: input.method,
    amount: input.amount,
    occurred_at: (input.now?.() ?? new Date()).toISOString(),
    state: input.state,
  };
  const cut = (value: unknown, max: number) =>
    typeof value === "string" && value !== "" ? value.slice(0, max) : undefined;
  const optional: Array<[string, string | undefined]> = [
    ["approval_no", cut(result?.approval_no, 64)],
    ["transaction_id", cut(result?.transaction_id, 128)],
    ["transaction_date", cut(result?.transaction_date, 32)],
    ["client_order_id", firstText(input.ids?.clientOrderId, result?.checkout_client_order_id)],
    ["order_id", firstText(input.ids?.orderId, result?.checkout_order_id)],
  ];
  for (const [key, value] of optional) if (value !== undefined) event[key] = value;
  return event;
}
