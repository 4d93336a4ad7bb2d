// The pure rules of a voucher redemption: what an L1 answer says (redeemed,
// refused, or possibly consumed), whether the held redemption data fit the
// order, and the parts of the order and of the evidence a sale's voucher side
// effects contribute.

import type { InumberCall } from "./gifticonClient";
import type { VoucherRedemptionRequest } from "./gifticonRules";

// Plain object types (not interfaces): the deferral's evidence takes them as JSON records.
export type RedeemedVoucher = {
  redemption: VoucherRedemptionRequest;
  brandAuthCode: string | null;
  originalAuthCode: string | null;
  resultCode: string | null;
  balanceAfter: number | null;
};

/** The order's voucher, already redeemed; the balance only when the broker told it. */
export type InumberRedemption = VoucherRedemptionRequest & {
  alreadyRedeemed: true;
  brandAuthCode: string;
  originalAuthCode: string;
  resultCode: string;
  balanceAfter?: number;
};

export type RedeemResult =
  | { redeemed: true; data: RedeemedVoucher }
  | { redeemed: false; message: string | null; possiblyConsumed: boolean };

const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v);
const textOf = (v: unknown): string | null =>
  typeof v === "string" && v.trim() !== "" ? v.trim() : null;

/** What one answered L1 call says; a thrown call or a time-out is possibly consumed too. */
export function readRedeemAnswer(
  request: VoucherRedemptionRequest,
  call: InumberCall,
): RedeemResult {
  if (call.error !== null) {
    const body = call.errorBody ?? {};
    const message = textOf(body.message) ?? call.error;
    return { redeemed: false, message, possiblyConsumed: true };
  }
  const data = call.data ?? {};
  const vendor = isObject(data.vendor) ? data.vendor : {};
  if (data.ok !== true) {
    const code = textOf(vendor.ResultCode);
    const message = textOf(vendor.ResultMsg) ?? `오류 ${code ?? "?"}`;
    const reconciliation = isObject(data.reconciliation) ? data.reconciliation : {};
    const l0 = isObject(reconciliation.l0) ? reconciliation.l0 : {};
    const possiblyConsumed = l0.useYn === "Y" && reconciliation.rolledBack !== true;
    return { redeemed: false, message, possiblyConsumed };
  }
  const bal = vendor.BalPrice;
  const balance =
    bal !== undefined && bal !== null && String(bal).trim() !== "" && Number.isFinite(Number(bal))
      ? Math.max(0, Math.round(Number(bal)))
      : null;
  return {
    redeemed: true,
    data: {
      redemption: { ...request },
      brandAuthCode: textOf(vendor.BrandAuthCode),
      originalAuthCode: textOf(data.originalAuthCode),
      resultCode: textOf(vendor.ResultCode),
      balanceAfter: balance,
    },
  };
}

export const REDEMPTION_MISMATCH_MESSAGE =
  "기프티콘 선차감 승인 메타와 현재 주문 정보가 일치하지 않습니다.";
export const REDEMPTION_LEFT_OVER_MESSAGE =
  "현재 주문에는 기프티콘이 없지만 선차감 승인 메타가 남아 있습니다.";

export type RedemptionCheck =
  { ok: true; value: InumberRedemption | null } | { ok: false; message: string };

/** Whether two redemption requests are of the same voucher for the same amount. */
export function isSameRedemption(
  a: VoucherRedemptionRequest | null | undefined,
  b: VoucherRedemptionRequest | null | undefined,
): boolean {
  return (
    !!a &&
    !!b &&
    a.couponNum === b.couponNum &&
    a.compCode === b.compCode &&
    a.couponType === b.couponType &&
    a.amount === b.amount
  );
}

/** Whether the held redemption is the one of the voucher the order uses now. */
export function checkRedemptionData(
  request: VoucherRedemptionRequest | null,
  held: RedeemedVoucher | null,
): RedemptionCheck {
  if (!request) {
    return held ? { ok: false, message: REDEMPTION_LEFT_OVER_MESSAGE } : { ok: true, value: null };
  }
  if (
    !held ||
    !isSameRedemption(held.redemption, request) ||
    !held.brandAuthCode ||
    !held.originalAuthCode ||
    held.resultCode !== "0000"
  ) {
    return { ok: false, message: REDEMPTION_MISMATCH_MESSAGE };
  }
  const value: InumberRedemption = {
    ...request,
    alreadyRedeemed: true,
    brandAuthCode: held.brandAuthCode,
    originalAuthCode: held.originalAuthCode,
    resultCode: held.resultCode,
  };
  if (held.balanceAfter !== null) value.balanceAfter = held.balanceAfter;
  return { ok: true, value };
}

/** A cash receipt may be issued for exchange and amount vouchers of these types. */
export function isCashReceiptEligible(request: VoucherRedemptionRequest | null): boolean {
  return !!request && ["00", "02", "03"].includes(request.couponType) && request.amount > 0;
}

export type CashReceiptPurpose = "none" | "00" | "01";

export type CashReceiptRecord = {
  approval_no: string;
  transaction_id: string | null;
  transaction_date: string;
  purpose: string;
  /** The terminal's `card_no` of the issue: the number to give back at a cancel. */
  identifier: string | null;
  mode: string;
  amount: number;
  scope: string;
  coupon_type: string;
};

/** The receipts without their identifiers, and the main one, for the order's card information. */
export function cashReceiptCardInfo(receipts: CashReceiptRecord[]): Record<string, unknown> {
  if (receipts.length === 0) return {};
  const main = receipts.find((r) => r.scope === "cash") ?? receipts[0];
  return {
    cash_receipts: receipts.map((r) => {
      const copy: Partial<CashReceiptRecord> = { ...r };
      delete copy.identifier;
      return copy;
    }),
    cash_receipt: {
      approval_no: main.approval_no,
      transaction_id: main.transaction_id,
      transaction_date: main.transaction_date,
      purpose: main.purpose,
      mode: main.mode || "regular",
    },
  };
}

/** "****" and the last four characters. */
export function maskCouponNumber(num: string): string {
  return `****${num.slice(-4)}`;
}
