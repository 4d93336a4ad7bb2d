import type { FunctionRequest, FunctionResponse } from "./index.ts";
import {
  askBroker,
  asService,
  brokerTimeoutMs,
  databaseRefusal,
  json,
  text,
  type BrokerAnswer,
} from "./inumberBroker.ts";
import { cancelVoucher, lookUpVoucher, redeemVoucher } from "./inumberRedemption.ts";

// The server function "inumber-coupon": the kiosk's only road to the
// gift-voucher broker. It looks vouchers up (L0), redeems them (L1) and
// cancels a redemption (L2), and binds a voucher already redeemed for an order
// to that order (L1 with recordOnly): the order and the device are checked,
// the broker records the approval without redeeming again, and the binding is
// kept with the order. The broker's address is KIOSK_VOUCHER_BROKER_URL.

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const TEXT_FIELDS = ["couponNum", "compCode", "couponType", "brandAuthCode", "originalAuthCode"] as const;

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

function askBrokerToBind(intent: RecordOnlyIntent): Promise<BrokerAnswer> {
  return askBroker(
    "L1",
    {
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
    },
    brokerTimeoutMs(),
  );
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

  const answer = await askBrokerToBind(intent);
  if ("failure" in answer)
    return json(502, { ok: false, recordOnly: true, applied: false, error: answer.failure });
  const reply = answer.reply;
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
  let body: unknown;
  try {
    body = JSON.parse(req.body.toString("utf8") || "null");
  } catch {
    body = null;
  }
  if (typeof body !== "object" || body === null || Array.isArray(body)) {
    return json(400, { ok: false, error: "INUMBER_INVALID_REQUEST" });
  }
  const b = body as Record<string, unknown>;
  if (b.processType === "L1" && b.recordOnly === true) return recordOnly(req, b);
  if (b.processType === "L0") return lookUpVoucher(req, b);
  if (b.processType === "L1") return redeemVoucher(req, b);
  if (b.processType === "L2") return cancelVoucher(req, b);
  return json(400, {
    ok: false,
    error: "INUMBER_PROCESS_TYPE_UNSUPPORTED",
    processType: b.processType ?? null,
  });
}
