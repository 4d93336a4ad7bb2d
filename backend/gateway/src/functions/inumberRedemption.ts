import { randomUUID } from "node:crypto";
import type { FunctionRequest, FunctionResponse } from "./index.ts";
import {
  askBroker,
  asService,
  brokerTimeoutMs,
  isDatabaseError,
  json,
  text,
  type BrokerAnswer,
} from "./inumberBroker.ts";

// Look-up (L0), redemption (L1) and cancellation (L2) of a gift voucher for a
// kiosk of a store. Each call is checked against the device credential and
// sent to the broker under the store's branch code.
//
// The "safe" redemption never leaves a voucher consumed without the kiosk
// knowing: each L1 carries a transaction id of its own; when the broker's
// answer is lost or unclear, the broker is asked whether that transaction
// used the voucher and, if it did, the use is cancelled again. The answer's
// reconciliation block tells what was found ({l0: {useYn}, rolledBack}); a
// case that could not be settled is answered as a failed call, which the kiosk
// treats as possibly consumed.

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const COUPON_NUM = /^[0-9]{8,24}$/;
// Two broker calls after an unclear L1 must still fit in the kiosk's 10 s.
const INTERACTIVE_CAP_MS = 4_000;
const RECONCILE_CAP_MS = 2_000;

const MESSAGES = {
  MISSING_DEVICE_ORDER_TOKEN: "단말 주문 토큰이 필요합니다.",
  INVALID_DEVICE_ORDER_TOKEN: "페어링된 단말의 유효한 주문 토큰이 필요합니다.",
  INUMBER_BROKER_UNREACHABLE: "기프티콘 서버에 연결할 수 없습니다.",
  INUMBER_BROKER_BAD_REPLY: "기프티콘 서버의 응답을 해석할 수 없습니다.",
  INUMBER_REDEEM_UNCONFIRMED: "기프티콘 차감 여부를 확인하지 못했습니다.",
  INUMBER_INVALID_REQUEST: "기프티콘 요청 형식이 올바르지 않습니다.",
} as const;

type ErrorCode = keyof typeof MESSAGES;

function failure(status: number, error: ErrorCode, extra: Record<string, unknown> = {}): FunctionResponse {
  return json(status, { ok: false, error, message: MESSAGES[error], ...extra });
}

interface Context {
  storeId: string;
  terminalId: string;
  branchCode: string;
}

/** The store's context for a call, or the refusal to answer with. */
async function deviceContext(
  req: FunctionRequest,
  body: Record<string, unknown>,
): Promise<Context | FunctionResponse> {
  const storeId = text(body.storeId);
  const token = text(body.deviceOrderToken);
  if (body.channel !== undefined && body.channel !== "kiosk") return failure(400, "INUMBER_INVALID_REQUEST");
  if (!token) return failure(401, "MISSING_DEVICE_ORDER_TOKEN");
  if (!UUID.test(storeId)) return failure(401, "INVALID_DEVICE_ORDER_TOKEN");
  let ctx: { ok: boolean; error?: string; message?: string; terminal_id?: string; branch_code?: string };
  try {
    ctx = await asService(req, "select public.inumber_coupon_context($1, $2) as v", [storeId, token]);
  } catch (err) {
    if (isDatabaseError(err) && err.code === "42501") {
      return failure(401, "INVALID_DEVICE_ORDER_TOKEN", { reason: err.message });
    }
    throw err;
  }
  if (!ctx.ok) return json(409, { ok: false, error: ctx.error, message: ctx.message });
  return { storeId, terminalId: ctx.terminal_id as string, branchCode: ctx.branch_code as string };
}

async function record(
  req: FunctionRequest,
  ctx: Context,
  event: {
    processType: "L1" | "L2";
    couponNum: string;
    trId: string | null;
    brandAuthCode: string | null;
    authPrice: number;
    outcome: string;
    detail: unknown;
  },
): Promise<void> {
  try {
    await asService(req, "select public.inumber_coupon_record($1, $2, $3, $4, $5, $6, $7, $8, $9) as v", [
      ctx.storeId,
      ctx.terminalId,
      event.processType,
      event.couponNum,
      event.trId,
      event.brandAuthCode,
      event.authPrice,
      event.outcome,
      JSON.stringify(event.detail ?? null),
    ]);
  } catch (err) {
    // The answer to the kiosk matters more than the event row.
    console.error("[gateway] inumber event not recorded:", (err as Error).message);
  }
}

interface Voucher {
  couponNum: string;
  compCode: string;
  couponType: string;
  authPrice: number;
}

function readVoucher(body: Record<string, unknown>): Voucher | null {
  const v = {
    couponNum: text(body.couponNum),
    compCode: text(body.compCode),
    couponType: text(body.couponType),
    authPrice: body.authPrice as number,
  };
  if (!COUPON_NUM.test(v.couponNum) || !v.compCode || !v.couponType) return null;
  if (!Number.isInteger(v.authPrice) || v.authPrice <= 0) return null;
  return v;
}

function brokerBody(ctx: Context, v: Voucher, extra: Record<string, unknown>): Record<string, unknown> {
  return {
    CouponNum: v.couponNum,
    CompCode: v.compCode,
    CouponType: v.couponType,
    AuthPrice: v.authPrice,
    BranchCode: ctx.branchCode,
    ...extra,
  };
}

const resultCode = (a: BrokerAnswer): string => ("reply" in a ? text(a.reply.ResultCode) : "");

export async function lookUpVoucher(
  req: FunctionRequest,
  body: Record<string, unknown>,
): Promise<FunctionResponse> {
  const couponNum = text(body.couponNum);
  if (!COUPON_NUM.test(couponNum)) return failure(400, "INUMBER_INVALID_REQUEST");
  const ctx = await deviceContext(req, body);
  if ("status" in ctx) return ctx;
  const answer = await askBroker(
    "L0",
    { CouponNum: couponNum, BranchCode: ctx.branchCode },
    brokerTimeoutMs(INTERACTIVE_CAP_MS),
  );
  if ("failure" in answer) return failure(502, answer.failure);
  const vendor = answer.reply;
  const usable = text(vendor.ResultCode) === "0000" && text(vendor.UseYN) === "N" && usableBalance(vendor);
  return json(200, {
    ok: usable,
    compCode: text(vendor.CompCode) || null,
    couponType: text(vendor.CouponType) || null,
    originalAuthCode: text(vendor.OriginalAuthCode) || null,
    vendor,
  });
}

function usableBalance(vendor: Record<string, unknown>): boolean {
  const type = text(vendor.CouponType);
  if (type === "00" || type === "01") return true;
  return Number(vendor.BalPrice) > 0;
}

/** Whether that L1 left a live use at the broker: "Y", "N", or null when the broker cannot tell. */
async function transactionUsed(ctx: Context, v: Voucher, trId: string): Promise<"Y" | "N" | null> {
  const answer = await askBroker(
    "L0",
    { CouponNum: v.couponNum, BranchCode: ctx.branchCode, TrId: trId },
    brokerTimeoutMs(RECONCILE_CAP_MS),
  );
  if (!("reply" in answer)) return null;
  const used = text(answer.reply.TrUseYN);
  return used === "Y" || used === "N" ? used : null;
}

async function rollBack(ctx: Context, v: Voucher, trId: string): Promise<boolean> {
  const answer = await askBroker("L2", brokerBody(ctx, v, { TrId: trId }), brokerTimeoutMs(RECONCILE_CAP_MS));
  const code = resultCode(answer);
  return code === "0000" || code === "8006";
}

export async function redeemVoucher(
  req: FunctionRequest,
  body: Record<string, unknown>,
): Promise<FunctionResponse> {
  const v = readVoucher(body);
  if (!v) return failure(400, "INUMBER_INVALID_REQUEST");
  const ctx = await deviceContext(req, body);
  if ("status" in ctx) return ctx;
  const trId = randomUUID();
  const base = { processType: "L1" as const, couponNum: v.couponNum, trId, authPrice: v.authPrice };
  const answer = await askBroker(
    "L1",
    brokerBody(ctx, v, { TrId: trId }),
    brokerTimeoutMs(INTERACTIVE_CAP_MS),
  );
  const code = resultCode(answer);

  if (code === "0000" && "reply" in answer) {
    const vendor = answer.reply;
    await record(req, ctx, {
      ...base,
      brandAuthCode: text(vendor.BrandAuthCode),
      outcome: "redeemed",
      detail: vendor,
    });
    return json(200, { ok: true, originalAuthCode: text(vendor.OriginalAuthCode) || null, vendor, trId });
  }
  // A definite refusal of the broker used nothing.
  if (code !== "" && code !== "9999" && "reply" in answer) {
    await record(req, ctx, { ...base, brandAuthCode: null, outcome: "refused", detail: answer.reply });
    return json(200, {
      ok: false,
      vendor: answer.reply,
      reconciliation: { l0: null, rolledBack: false },
      trId,
    });
  }

  const error = "failure" in answer ? answer.failure : "INUMBER_BROKER_BAD_REPLY";
  const vendor =
    "reply" in answer
      ? answer.reply
      : { ResultCode: "9999", ResultMsg: MESSAGES[error as ErrorCode] ?? MESSAGES.INUMBER_BROKER_BAD_REPLY };
  if (body.safe !== true) {
    await record(req, ctx, { ...base, brandAuthCode: null, outcome: "unconfirmed", detail: { error } });
    return failure(502, "INUMBER_REDEEM_UNCONFIRMED", { cause: error, trId });
  }
  const used = await transactionUsed(ctx, v, trId);
  if (used === null) {
    await record(req, ctx, { ...base, brandAuthCode: null, outcome: "unconfirmed", detail: { error } });
    return failure(502, "INUMBER_REDEEM_UNCONFIRMED", {
      cause: error,
      trId,
      reconciliation: { l0: null, rolledBack: false },
    });
  }
  const rolledBack = used === "Y" ? await rollBack(ctx, v, trId) : false;
  const outcome = used === "N" ? "refused" : rolledBack ? "rolled_back" : "possibly_consumed";
  await record(req, ctx, { ...base, brandAuthCode: null, outcome, detail: { error, vendor } });
  return json(200, {
    ok: false,
    error,
    vendor,
    reconciliation: { l0: { useYn: used }, rolledBack },
    trId,
  });
}

export async function cancelVoucher(
  req: FunctionRequest,
  body: Record<string, unknown>,
): Promise<FunctionResponse> {
  const v = readVoucher(body);
  const brandAuthCode = text(body.brandAuthCode);
  if (!v || !brandAuthCode) return failure(400, "INUMBER_INVALID_REQUEST");
  const ctx = await deviceContext(req, body);
  if ("status" in ctx) return ctx;
  const base = {
    processType: "L2" as const,
    couponNum: v.couponNum,
    trId: null,
    brandAuthCode,
    authPrice: v.authPrice,
  };
  // A use that paid for a committed order stays used: only the failed
  // order's voucher is released.
  const allowed = await asService<{ ok: boolean; error?: string; message?: string }>(
    req,
    "select public.inumber_release_allowed($1, $2, $3) as v",
    [ctx.storeId, v.couponNum, brandAuthCode],
  );
  if (!allowed.ok) {
    await record(req, ctx, { ...base, outcome: "release_refused", detail: allowed });
    return json(409, { ok: false, error: allowed.error, message: allowed.message });
  }
  const answer = await askBroker(
    "L2",
    brokerBody(ctx, v, { BrandAuthCode: brandAuthCode }),
    brokerTimeoutMs(INTERACTIVE_CAP_MS),
  );
  if ("failure" in answer) {
    await record(req, ctx, { ...base, outcome: "release_unconfirmed", detail: { error: answer.failure } });
    return failure(502, answer.failure);
  }
  const code = resultCode(answer);
  // A use cancelled before (an answer lost on the way) is released all the same.
  const released = code === "0000" || code === "8006";
  await record(req, ctx, {
    ...base,
    outcome: released ? "released" : "release_refused",
    detail: answer.reply,
  });
  return json(200, { ok: released, alreadyCancelled: code === "8006", vendor: answer.reply });
}
