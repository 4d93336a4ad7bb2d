import type pg from "pg";
import { statusForSqlState } from "../errors.ts";
import type { FunctionRequest, FunctionResponse } from "./index.ts";

// What the parts of "inumber-coupon" share: the broker's address and time
// limits, one broker call, the JSON answers and the service-role database
// calls. The device credential never goes to the broker.

export function brokerUrl(): string {
  return (process.env.KIOSK_VOUCHER_BROKER_URL || "http://127.0.0.1:8096").replace(/\/+$/, "");
}

/** The limit of one broker call; the interactive calls keep within the kiosk's own 10 s. */
export function brokerTimeoutMs(cap = Infinity): number {
  const n = Number(process.env.KIOSK_VOUCHER_BROKER_TIMEOUT_MS);
  return Math.min(Number.isInteger(n) && n > 0 ? n : 8000, cap);
}

export function json(status: number, body: unknown): FunctionResponse {
  return {
    status,
    headers: { "Content-Type": "application/json; charset=utf-8" },
    body: JSON.stringify(body),
  };
}

export type BrokerFailure = "INUMBER_BROKER_UNREACHABLE" | "INUMBER_BROKER_BAD_REPLY";
export type BrokerAnswer = { reply: Record<string, unknown> } | { failure: BrokerFailure };

/** One call of the broker; any answer that is not a JSON object of a 2xx reply is a failure. */
export async function askBroker(
  processType: "L0" | "L1" | "L2",
  body: Record<string, unknown>,
  timeoutMs: number,
): Promise<BrokerAnswer> {
  let res: Response;
  try {
    res = await fetch(`${brokerUrl()}/v1/${processType}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
  } catch {
    return { failure: "INUMBER_BROKER_UNREACHABLE" };
  }
  let reply: unknown;
  try {
    reply = await res.json();
  } catch {
    return { failure: "INUMBER_BROKER_BAD_REPLY" };
  }
  if (!res.ok || typeof reply !== "object" || reply === null || Array.isArray(reply)) {
    return { failure: "INUMBER_BROKER_BAD_REPLY" };
  }
  return { reply: reply as Record<string, unknown> };
}

// Runs as the service role: the procedures behind this function are not
// callable by a kiosk directly.
export async function asService<T>(req: FunctionRequest, sql: string, params: unknown[]): Promise<T> {
  return req.withDb(async (client: pg.PoolClient) => {
    await client.query("set local role service_role");
    const r = await client.query<{ v: T }>(sql, params);
    return r.rows[0].v;
  });
}

export function isDatabaseError(err: unknown): err is { code: string; message: string; severity: string } {
  const e = err as { code?: unknown; severity?: unknown };
  return typeof e?.code === "string" && typeof e.severity === "string";
}

export function databaseRefusal(err: unknown, req: FunctionRequest): FunctionResponse {
  if (isDatabaseError(err)) {
    return json(statusForSqlState(err.code, req.context.role), {
      ok: false,
      error: err.message,
      code: err.code,
    });
  }
  throw err;
}

export const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");
