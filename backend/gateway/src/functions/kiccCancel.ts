import { createHash } from "node:crypto";
import type pg from "pg";
import { statusForSqlState } from "../errors.ts";
import type { FunctionRequest, FunctionResponse } from "./index.ts";
import { json, jsonObjectBody } from "./reply.ts";

// The server function "kicc-cancel": the back end's side of a kiosk refund
// that reverses terminal payments. "prepare" approves the kiosk's plan of
// terminal reversals before anything reaches the terminal; "finalize" books
// the refund once the terminal reversed them. The operation is kept by its id
// and the fingerprint of the refund request, so that a repeat answers as
// before and a changed request is refused.

// Keys the fingerprint leaves out at every depth: the phase's own parts and
// the credentials, which change between attempts of one refund. The kiosk
// keeps the same list; the tests hold this one to the kiosk's.
export const UNFINGERPRINTED_KEYS: ReadonlySet<string> = new Set([
  "phase",
  "operationId",
  "requestFingerprint",
  "originPlan",
  "originEffects",
  "preCancelledAtOrigin",
  "originRefundApprovalNo",
  "originRefundTransactionId",
  "originRefundTransactionDate",
  "processedBy",
  "deviceOrderToken",
  "operatorToken",
  "deviceId",
  "deviceType",
]);

function codeUnitOrdered(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(codeUnitOrdered);
  if (value === null || typeof value !== "object") return value;
  const out: Record<string, unknown> = {};
  // Code-unit order, as the kiosk sorts.
  for (const key of Object.keys(value).sort()) {
    if (UNFINGERPRINTED_KEYS.has(key)) continue;
    out[key] = codeUnitOrdered((value as Record<string, unknown>)[key]);
  }
  return out;
}

/**
 * The fingerprint of the refund request a body carries: SHA-256 of the JSON
 * of the body with its keys in code-unit order, without the unfingerprinted
 * keys and without the store id, which the kiosk adds beside its request.
 */
export function requestFingerprintOf(body: Record<string, unknown>): string {
  const rest = { ...body };
  delete rest.storeId;
  return createHash("sha256")
    .update(JSON.stringify(codeUnitOrdered(rest)), "utf8")
    .digest("hex");
}

const refusal = (status: number, error: string) => json(status, { success: false, prepared: false, error });

async function asService(
  req: FunctionRequest,
  procedure: string,
  body: unknown,
): Promise<Record<string, unknown>> {
  return req.withDb(async (client: pg.PoolClient) => {
    await client.query("set local role service_role");
    const r = await client.query<{ v: Record<string, unknown> }>(
      `select public.${procedure}($1::jsonb) as v`,
      [JSON.stringify(body)],
    );
    return r.rows[0].v;
  });
}

export async function kiccCancel(req: FunctionRequest): Promise<FunctionResponse> {
  if (req.method !== "POST") return refusal(405, "METHOD_NOT_ALLOWED");
  const b = jsonObjectBody(req);
  if (!b) return refusal(400, "INVALID_REVERSAL_REQUEST");

  if (b.phase !== "prepare" && b.phase !== "finalize") return refusal(400, "REVERSAL_PHASE_INVALID");
  if (b.deviceType !== undefined && b.deviceType !== "kiosk") return refusal(400, "INVALID_REVERSAL_REQUEST");
  if (typeof b.requestFingerprint !== "string" || b.requestFingerprint !== requestFingerprintOf(b)) {
    return refusal(
      409,
      b.phase === "prepare" ? "REVERSAL_FINGERPRINT_MISMATCH" : "REVERSAL_OPERATION_PAYLOAD_CONFLICT",
    );
  }
  let reply: Record<string, unknown>;
  try {
    reply = await asService(
      req,
      b.phase === "prepare" ? "kicc_reversal_prepare" : "kicc_reversal_finalize",
      b,
    );
  } catch (err) {
    const e = err as { code?: string; message?: string; severity?: string };
    if (typeof e?.code === "string" && e.severity) {
      return refusal(statusForSqlState(e.code, req.context.role), e.message ?? "REVERSAL_FAILED");
    }
    throw err;
  }
  return json(reply.success === true ? 200 : 409, reply);
}
