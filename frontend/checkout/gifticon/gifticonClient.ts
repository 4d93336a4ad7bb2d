// Calls of the server function "inumber-coupon" and the product-to-menu table,
// on the hosted back-end client. A failed call's HTTP reply is read for its
// JSON body ({error, message}), which tells the kiosk why.

import type { BackendClient } from "../../shell/backendClient";
import { isCheckoutStageTimeout, withStageDeadline } from "../../shared/stageDeadline";
import {
  describeGifticonResult,
  GIFTICON_SHAPE_MESSAGE,
  isAcceptedGifticonNumber,
  lookupBody,
  type DeviceContext,
  type GifticonLookupReply,
} from "./gifticonRules";

export const INUMBER_FUNCTION = "inumber-coupon";

export interface InumberCall {
  data: Record<string, unknown> | null;
  /** The error's message, when the call failed. */
  error: string | null;
  /** The JSON body of a failed call's reply, when it could be read. */
  errorBody: Record<string, unknown> | null;
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v);

async function readErrorBody(error: unknown): Promise<Record<string, unknown> | null> {
  const context = (error as { context?: unknown })?.context;
  if (!context || typeof (context as Response).json !== "function") return null;
  try {
    const body: unknown = await (context as Response).clone().json();
    return isObject(body) ? body : null;
  } catch {
    return null;
  }
}

/** One call of the function; back-end errors are answers, a thrown error passes through. */
export async function invokeInumber(
  client: BackendClient,
  body: Record<string, unknown>,
): Promise<InumberCall> {
  const { data, error } = await client.functions.invoke(INUMBER_FUNCTION, { body });
  return readInumberReply(data, error);
}

async function readInumberReply(data: unknown, error: unknown): Promise<InumberCall> {
  if (error) {
    const message = (error as { message?: unknown }).message;
    return {
      data: isObject(data) ? data : null,
      error: typeof message === "string" && message !== "" ? message : String(error),
      errorBody: isObject(data) ? data : await readErrorBody(error),
    };
  }
  return { data: isObject(data) ? data : null, error: null, errorBody: null };
}

type Stage = "voucher_lookup" | "voucher_redeem" | "voucher_cancel";

/** A call under its stage's limit; a time-out rejects with "CHECKOUT_STAGE_TIMEOUT:{stage}". */
export function invokeInumberStage(
  client: BackendClient,
  body: Record<string, unknown>,
  stage: Stage,
): Promise<InumberCall> {
  return withStageDeadline(invokeInumber(client, body), stage);
}

export const LOOKUP_TIMEOUT_MESSAGE =
  "기프티콘 조회 시간이 초과되었습니다. 잠시 후 다시 시도해 주세요.";

export const DEVICE_AUTH_MESSAGE =
  "매장 단말 인증을 확인할 수 없습니다. 직원을 호출해 키오스크 연결 상태를 확인해 주세요.";

/** The text of a failed look-up, from the reply's body or the error itself. */
export function describeLookupFailure(call: InumberCall): string {
  const body = call.errorBody ?? {};
  const code = typeof body.error === "string" ? body.error : "";
  const message = typeof body.message === "string" && body.message !== "" ? body.message : "";
  if (code === "STORE_GIFTICON_BRANCH_CODE_NOT_CONFIGURED") {
    return message || "이 매장의 기프티콘 가맹점코드가 설정되지 않았습니다.";
  }
  if (code === "MISSING_DEVICE_ORDER_TOKEN" || code === "INVALID_DEVICE_ORDER_TOKEN") {
    return DEVICE_AUTH_MESSAGE;
  }
  if (message) return message;
  if (code) return `기프티콘 인증 실패 (${code})`;
  return call.error || "엣지펑션 호출 실패";
}

export type LookupOutcome =
  | { kind: "refused"; message: string }
  | {
      kind: "reply";
      reply: GifticonLookupReply;
      mappedMenuId: string | null;
      /** Shown beside the reply (a reply without a result code). */
      message: string | null;
    };

async function mappedMenu(client: BackendClient, productCode: string): Promise<string | null> {
  const { data } = await client
    .from("inumber_products")
    .select("menu_id")
    .eq("product_code", productCode)
    .limit(1);
  const row = Array.isArray(data) ? (data[0] as { menu_id?: unknown } | undefined) : undefined;
  return typeof row?.menu_id === "string" ? row.menu_id : null;
}

/** The look-up (L0) of a normalised number, as the voucher dialog shows it. */
export async function lookUpGifticon(
  client: BackendClient,
  couponNum: string,
  ctx: Partial<DeviceContext>,
): Promise<LookupOutcome> {
  if (!isAcceptedGifticonNumber(couponNum))
    return { kind: "refused", message: GIFTICON_SHAPE_MESSAGE };
  if (!ctx.storeId) return { kind: "refused", message: "매장 연결 상태를 확인해 주세요." };
  if (!ctx.deviceOrderToken) return { kind: "refused", message: DEVICE_AUTH_MESSAGE };
  try {
    const call = await invokeInumberStage(
      client,
      lookupBody(couponNum, { storeId: ctx.storeId, deviceOrderToken: ctx.deviceOrderToken }),
      "voucher_lookup",
    );
    if (call.error !== null) return { kind: "refused", message: describeLookupFailure(call) };
    if (!call.data) return { kind: "refused", message: "응답이 비어 있습니다." };
    const reply = call.data as GifticonLookupReply;
    const vendor = isObject(reply.vendor) ? reply.vendor : {};
    if (!vendor.ResultCode) {
      return {
        kind: "reply",
        reply,
        mappedMenuId: null,
        message: describeGifticonResult(null, vendor.ResultMsg),
      };
    }
    const productCode = typeof vendor.ProductCode === "string" ? vendor.ProductCode.trim() : "";
    const menu = reply.ok === true && productCode ? await mappedMenu(client, productCode) : null;
    return { kind: "reply", reply, mappedMenuId: menu, message: null };
  } catch (err) {
    if (isCheckoutStageTimeout(err)) return { kind: "refused", message: LOOKUP_TIMEOUT_MESSAGE };
    const message = err instanceof Error ? err.message : "";
    return { kind: "refused", message: message || "검증 중 오류가 발생했습니다." };
  }
}
