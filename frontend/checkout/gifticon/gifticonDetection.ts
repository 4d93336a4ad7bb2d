// Whether a code scanned in the simple-pay dialog is really a gift voucher:
// voucher-like codes are looked up (L0) before anything is charged. The
// checkout acts on the outcome: a simple payment goes on, a voucher opens the
// voucher dialog, anything it cannot tell stops the barcode payment.

import type { BackendClient } from "../../shell/backendClient";
import { invokeInumberStage } from "./gifticonClient";
import { isVoucherLikeCode, lookupBody, normalizeGifticonNumber } from "./gifticonRules";

export type GifticonDetection =
  { kind: "simple-pay" } | { kind: "voucher"; code: string } | { kind: "stop"; message: string };

export const DETECTION_TEXTS = {
  noDevice: "매장 단말 인증을 확인할 수 없어 바코드 결제를 중단했습니다. 직원을 호출해 주세요.",
  failed: "기프티콘 여부를 확인할 수 없어 바코드 결제를 중단했습니다. 잠시 후 다시 시도해 주세요.",
  noResultCode:
    "기프티콘 조회 응답을 확인할 수 없어 바코드 결제를 중단했습니다. 잠시 후 다시 시도해 주세요.",
  thrown:
    "기프티콘 조회 중 통신 오류가 발생해 바코드 결제를 중단했습니다. 잠시 후 다시 시도해 주세요.",
} as const;

export async function detectGifticonCode(
  client: BackendClient | null,
  scanned: string,
  device: { storeId: string | null; deviceOrderToken: string | null },
): Promise<GifticonDetection> {
  const code = normalizeGifticonNumber(scanned);
  if (!client || code === "" || !isVoucherLikeCode(code)) return { kind: "simple-pay" };
  if (!device.storeId || !device.deviceOrderToken) {
    return { kind: "stop", message: DETECTION_TEXTS.noDevice };
  }
  try {
    const call = await invokeInumberStage(
      client,
      lookupBody(code, { storeId: device.storeId, deviceOrderToken: device.deviceOrderToken }),
      "voucher_lookup",
    );
    if (call.error !== null || !call.data) return { kind: "stop", message: DETECTION_TEXTS.failed };
    const vendor = call.data.vendor as { ResultCode?: unknown } | undefined;
    const resultCode = typeof vendor?.ResultCode === "string" ? vendor.ResultCode.trim() : "";
    if (resultCode === "") return { kind: "stop", message: DETECTION_TEXTS.noResultCode };
    if (resultCode === "8001" || resultCode === "8002") return { kind: "simple-pay" };
    return { kind: "voucher", code };
  } catch (err) {
    console.warn("[Kiosk] 기프티콘 판별 L0 실패 — 바코드 결제 중단", err);
    return { kind: "stop", message: DETECTION_TEXTS.thrown };
  }
}

export interface DetectionActions {
  client: () => BackendClient | null;
  device: () => { storeId: string | null; deviceOrderToken: string | null };
  /** Retires the dispatch: every late answer of the simple-pay dialog only becomes evidence. */
  endDispatch: () => void;
  closeSimplePay: () => void;
  /** A text on the checkout screen. */
  showMessage: (text: string) => void;
  openGifticon: (code: string) => void;
}

/**
 * The simple-pay dialog's `detectGifticon`: true when the checkout took the
 * code over (a voucher, or a payment stopped because it could not tell).
 */
export function gifticonDetector(actions: DetectionActions): (code: string) => Promise<boolean> {
  return async (code) => {
    const outcome = await detectGifticonCode(actions.client(), code, actions.device());
    if (outcome.kind === "simple-pay") return false;
    actions.endDispatch();
    actions.closeSimplePay();
    if (outcome.kind === "stop") actions.showMessage(outcome.message);
    else actions.openGifticon(outcome.code);
    return true;
  };
}
