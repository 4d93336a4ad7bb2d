import type pg from "pg";
import { statusForSqlState } from "../errors.ts";
import type { FunctionRequest, FunctionResponse } from "./index.ts";
import { json, jsonObjectBody } from "./reply.ts";

// The server function "inumber-coupon": the kiosk's only road to the
// gift-voucher broker. Today it answers the record-only binding of a voucher
// already redeemed for an order (process type L1 with recordOnly): the order
// and the device are checked, the broker records the approval without
// redeeming again, and the binding is kept with the order. The broker's
// address is KIOSK_VOUCHER_BROKER_URL.

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const TEXT_FIELDS = ["couponNum", "compCode", "couponType", "brandAuthCode", "originalAuthCode"] as const;

function brokerUrl(): string {
  return (process.env.KIOSK_VOUCHER_BROKER_URL || "http://127.0.0.1:8096").replace(/\/+$/, "");
}

function brokerTimeoutMs(): number {
  const n = Number(process.env.KIOSK_VOUCHER_BROKER_TIMEOUT_MS);
  return Number.isInteger(n) && n > 0 ? n : 8000;
}

interface RecordOnlyIntent {
  orderId: string;
  storeId: string;
  deviceOrderToken: string;
  couponNum: string;
  compCode: string;
  couponType: string;
  authPrice: number;
  brandAuthCode: string;
  originalAuthCode: string;
}

function readIntent(body: Record<string, unknown>): RecordOnlyIntent | null {
  const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");
  const intent = {
    orderId: text(body.orderId),
    storeId: text(body.storeId),
    deviceOrderToken: text(body.deviceOrderToken),
    couponNum: text(body.couponNum),
    compCode: text(body.compCode),
    couponType: text(body.couponType),
    authPrice: body.authPrice as number,
    brandAuthCode: text(body.brandAuthCode),
    originalAuthCode: text(body.originalAuthCode),
  };
  if (!UUID.test(intent.orderId) || !UUID.test(intent.storeId) || !intent.deviceOrderToken) return null;
  if (TEXT_FIELDS.some((k) => intent[k] === "")) return null;
  if (!Number.isInteger(intent.authPrice) || intent.authPrice <= 0) return null;
  if (text(body.resultCode) !== "0000" || (body.channel !== undefined && body.channel !== "kiosk"))
    return null;
  return intent;
}

// Runs as the service role: the procedures behind this function are not
// callable by a kiosk directly.
async function asService<T>(req: FunctionRequest, sql: string, params: unknown[]): Promise<T> {
  return req.withDb(async (client: pg.PoolClient) => {
    await client.query("set local role service_role");
    const r = await client.query<{ v: T }>(sql, params);
    return r.rows[0].v;
  });
}

function databaseRefusal(err: unknown, req: FunctionRequest): FunctionResponse {
  const e = err as { code?: string; message?: string; severity?: string };
  if (typeof e?.code === "string" && e.severity) {
    return json(statusForSqlState(e.code, req.context.role), { ok: false, error: e.message, code: e.code });
  }
  throw err;
}

async function askBroker(intent: RecordOnlyIntent): Promise<Record<string, unknown> | { failure: string }> {
  let res: Response;
  try {
    res = await fetch(`${brokerUrl()}/v1/L1`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      // The device credential stays here; the broker never sees it.
      body: JSON.stringify({
        processType: "L1",
        recordOnly: true,
        orderId: intent.orderId,
        couponNum: intent.couponNum,
        compCode: intent.compCode,
        couponType: intent.couponType,
        authPrice: intent.authPrice,
        brandAuthCode: intent.brandAuthCode,
        originalAuthCode: intent.originalAuthCode,
        resultCode: "0000",
        channel: "kiosk",
        storeId: intent.storeId,
      }),
      signal: AbortSignal.timeout(brokerTimeoutMs()),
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
  if (!res.ok || typeof reply !== "object" || reply === null) return { failure: "INUMBER_BROKER_BAD_REPLY" };
  return reply as Record<string, unknown>;
}

async function recordOnly(req: FunctionRequest, body: Record<string, unknown>): Promise<FunctionResponse> {
  const intent = readIntent(body);
  if (!intent) return json(400, { ok: false, recordOnly: true, error: "INUMBER_RECORD_ONLY_INVALID_INTENT" });
  let begun: { ok: boolean; error?: string; redemption_id?: string; status?: string };
  try {
    begun = await asService(
      req,
      "select public.inumber_record_only_begin($1, $2, $3, $4, $5, $6, $7, $8, $9) as v",
      [
        intent.storeId,
        intent.deviceOrderToken,
        intent.orderId,
        intent.couponNum,
        intent.compCode,
        intent.couponType,
        intent.authPrice,
        intent.brandAuthCode,
        intent.originalAuthCode,
      ],
    );
  } catch (err) {
    return databaseRefusal(err, req);
  }
  if (!begun.ok) {
    const status = begun.error === "INUMBER_RECORD_ONLY_ORDER_NOT_FOUND" ? 404 : 409;
    return json(status, { ok: false, recordOnly: true, applied: false, error: begun.error });
  }
  const confirmed = {
    ok: true,
    recordOnly: true,
    applied: true,
    orderId: intent.orderId,
    resultCode: "0000",
  };
  if (begun.status === "record_only_applied") return json(200, { ...confirmed, alreadyApplied: true });

  const reply = await askBroker(intent);
  if ("failure" in reply)
    return json(502, { ok: false, recordOnly: true, applied: false, error: reply.failure });
  if (reply.resultCode !== "0000") {
    return json(200, {
      ok: false,
      recordOnly: true,
      applied: false,
      error: `INUMBER_BROKER_REJECTED:${String(reply.resultCode ?? "")}`,
      resultCode: reply.resultCode ?? null,
      resultMsg: reply.resultMsg ?? null,
    });
  }
  await asService(req, "select public.inumber_record_only_finish($1, $2) as v", [begun.redemption_id, reply]);
  return json(200, confirmed);
}

export async function inumberCoupon(req: FunctionRequest): Promise<FunctionResponse> {
  if (req.method !== "POST") return json(405, { ok: false, error: "METHOD_NOT_ALLOWED" });
  const b = jsonObjectBody(req);
  if (!b) return json(400, { ok: false, error: "INUMBER_INVALID_REQUEST" });
  if (b.processType === "L1" && b.recordOnly === true) return recordOnly(req, b);
  return json(400, {
    ok: false,
    error: "INUMBER_PROCESS_TYPE_UNSUPPORTED",
    processType: b.processType ?? null,
  });
}
