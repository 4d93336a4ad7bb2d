// The refund's JSON as the back end reads it again: the plain-object test, the
// text with every object's keys in code-unit order, and the fingerprint of the
// refund request the back end computes the same way ("kicc-cancel" refuses a
// request whose fingerprint it does not reach). The back end's tests import
// this file to hold its own key list to this one, so it imports nothing of the
// kiosk's (a relative import would not load under the gateway's Node rules).

export type Plain = Record<string, unknown>;

export function isPlainObject(value: unknown): value is Plain {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Keys the fingerprint leaves out at every depth: the parts of one phase of
 * the back end's call and the credentials, which change between attempts of
 * one refund without making it another refund.
 */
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

function codeUnitOrdered(value: unknown, omit: ReadonlySet<string>): unknown {
  if (Array.isArray(value)) return value.map((element) => codeUnitOrdered(element, omit));
  if (!isPlainObject(value)) return value;
  const out: Plain = {};
  // Code-unit order: the default sort of texts, the same in every runtime.
  for (const key of Object.keys(value).sort()) {
    if (omit.has(key) || value[key] === undefined) continue;
    out[key] = codeUnitOrdered(value[key], omit);
  }
  return out;
}

/**
 * The JSON text of a value with every object's keys in code-unit order. Two
 * records compare by it: the native log hands records back with their keys
 * sorted, so the text as written and the text as read back differ otherwise.
 */
export function codeUnitOrderedJson(value: unknown, omit: ReadonlySet<string> = new Set()): string {
  return JSON.stringify(codeUnitOrdered(value, omit)) ?? "null";
}

/** SHA-256 of the request's code-unit-ordered JSON without the unfingerprinted keys, in hexadecimal. */
export async function refundRequestFingerprint(request: Plain): Promise<string> {
  const bytes = new TextEncoder().encode(codeUnitOrderedJson(request, UNFINGERPRINTED_KEYS));
  const digest = await crypto.subtle.digest("SHA-256", bytes);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}
