// How the checkout's dialogs reach the hosted back end: procedures answer
// {data, error} and never reject for a back-end error, so every dialog reads
// both halves the same way.

import { readStoredStoreIdForHeader, supabase } from "../../shell/backendClient";
import { withLegacyRpcFallback } from "../../shell/legacyRpc";

export interface RpcAnswer {
  data: unknown;
  error: { message?: unknown; code?: unknown } | null;
}

export type Rpc = (name: string, params: Record<string, unknown>) => PromiseLike<RpcAnswer>;

/** The shared client's procedure call. */
export const backendRpc: Rpc = (name, params) =>
  supabase.rpc(name, params) as unknown as PromiseLike<RpcAnswer>;

/**
 * A procedure whose hosted contract takes no device credential, although the
 * stand-in (and a hosted back end that checks the device) takes one: called
 * with the credential first, and with the contract's own arguments only when
 * the back end has no procedure of that form (PGRST202, 42883). Any other
 * answer, a refusal of the credential included, is final.
 */
export function rpcWithDeviceCredential(
  rpc: Rpc,
  name: string,
  credentialed: Record<string, unknown>,
  contract: Record<string, unknown>,
): Promise<RpcAnswer> {
  return withLegacyRpcFallback(
    () => rpc(name, credentialed),
    () => rpc(name, contract),
  );
}

/** A reply object's field, or undefined when the reply is no object. */
export function field(data: unknown, key: string): unknown {
  return typeof data === "object" && data !== null
    ? (data as Record<string, unknown>)[key]
    : undefined;
}

export function textField(data: unknown, key: string): string | null {
  const v = field(data, key);
  return typeof v === "string" && v !== "" ? v : null;
}

export function numberField(data: unknown, key: string): number | null {
  const v = field(data, key);
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

/** The store this kiosk is connected to, as stored ("kiosk_store_id"), or null. */
export function connectedStoreId(): string | null {
  return readStoredStoreIdForHeader();
}
