import assert from "node:assert/strict";
import { FunctionsHttpError, type SupabaseClient } from "@supabase/supabase-js";

// The broker simulator's control endpoints and the server function as the
// kiosk calls it, for the voucher tests.

const BROKER = process.env.KIOSK_VOUCHER_BROKER_URL ?? "";

export function brokerConfigured(): void {
  assert.ok(BROKER, "KIOSK_VOUCHER_BROKER_URL names the broker simulator");
}

export async function broker(path: string, body?: unknown): Promise<unknown> {
  const res = await fetch(`${BROKER}/__control/${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}

export interface BrokerRequest {
  process_type: string;
  body: Record<string, unknown>;
}

export async function brokerRequests(): Promise<BrokerRequest[]> {
  return (await broker("requests")) as BrokerRequest[];
}

export interface FunctionReply {
  status: number;
  body: Record<string, unknown>;
}

export async function invokeCoupon(kiosk: SupabaseClient, body: unknown): Promise<FunctionReply> {
  const { data, error } = await kiosk.functions.invoke("inumber-coupon", {
    body: body as Record<string, unknown>,
  });
  if (error) {
    assert.ok(error instanceof FunctionsHttpError, String(error));
    const res = error.context as Response;
    return { status: res.status, body: await res.json() };
  }
  return { status: 200, body: data };
}
