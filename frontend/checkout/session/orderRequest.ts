// The order as the checkout hands it to the order provider: the priced lines,
// the amounts, the discounts and the card information with the terminal's
// evidence, the voucher parts and the receipt snapshot.

import type { PaymentResponse } from "../../shell/commands";
import type { PurchaseApproval } from "../../shared/payment/purchaseWal";
import { RECEIPT_SNAPSHOT_KEY } from "../../shared/receiptSnapshot";
import type {
  CheckoutOrderRequest,
  DiscountGroupRedemption,
  InumberRedemption,
} from "../checkoutTypes";
import type { SaleState } from "./types";

export interface KiccTerminalEvidence {
  approval_no?: string;
  transaction_id?: string;
  transaction_date?: string;
  card_name?: string;
  card_no?: string;
  payment_method: "easy" | "credit";
  easy_pay_brand?: string;
  raw?: Record<string, string>;
  evidence_status: "complete" | "partial";
}

const trimmed = (v: unknown): string | undefined =>
  typeof v === "string" && v.trim() !== "" ? v.trim() : undefined;

const EVIDENCE_FIELDS = ["approval_no", "transaction_id", "transaction_date"] as const;

/** The fields of an approval's identity that are blank. */
export function missingEvidenceFields(r: Partial<PaymentResponse>): string[] {
  return EVIDENCE_FIELDS.filter((k) => trimmed(r[k]) === undefined);
}

export function terminalEvidence(r: PaymentResponse, easy: boolean): KiccTerminalEvidence {
  const evidence: KiccTerminalEvidence = {
    payment_method: easy ? "easy" : "credit",
    evidence_status: missingEvidenceFields(r).length === 0 ? "complete" : "partial",
  };
  for (const key of [
    "approval_no",
    "transaction_id",
    "transaction_date",
    "card_name",
    "card_no",
  ] as const) {
    const value = trimmed(r[key]);
    if (value !== undefined) evidence[key] = value;
  }
  const brand = trimmed(r.easy_pay_brand);
  if (brand !== undefined) evidence.easy_pay_brand = brand;
  if (r.raw_response) evidence.raw = r.raw_response;
  return evidence;
}

/** The approval part of a purchase record. */
export function purchaseApproval(r: PaymentResponse): PurchaseApproval {
  const approval: PurchaseApproval = { approval_no: trimmed(r.approval_no) ?? "" };
  const id = trimmed(r.transaction_id);
  const date = trimmed(r.transaction_date);
  if (id !== undefined) approval.transaction_id = id;
  if (date !== undefined) approval.transaction_date = date;
  if (r.card_name) approval.card_name = r.card_name;
  if (r.easy_pay_brand) approval.easy_pay_brand = r.easy_pay_brand;
  return approval;
}

export function discountGroupRedemption(sale: SaleState): DiscountGroupRedemption | null {
  const group = sale.choices.group;
  const entries = sale.amounts.groupEntries;
  if (!group || entries.length === 0) return null;
  return {
    groupId: group.groupId,
    redemptions: entries.map((e) => ({
      code: e.code,
      redeemed_amount: e.discount,
      authorization_token: e.authorizationToken,
    })),
  };
}

export interface OrderRequestInput {
  sale: SaleState;
  paymentMethod: string;
  total: number;
  response?: PaymentResponse | null;
  terminalMethod?: "card" | "easy";
  clientOrderId?: string;
  voucherCardInfo: Record<string, unknown>;
  redemption: InumberRedemption | null;
  customerPhone?: string | null;
}

export function buildOrderRequest(input: OrderRequestInput): CheckoutOrderRequest {
  const { sale, redemption } = input;
  const a = sale.amounts;
  const cardInfo: Record<string, unknown> = { ...input.voucherCardInfo };
  if (input.response)
    cardInfo.kicc_terminal = terminalEvidence(input.response, input.terminalMethod === "easy");
  const snapshot = a.receiptSnapshot;
  cardInfo[RECEIPT_SNAPSHOT_KEY] =
    snapshot.gifticon && redemption?.balanceAfter !== undefined
      ? { ...snapshot, gifticon: { ...snapshot.gifticon, balanceAfter: redemption.balanceAfter } }
      : snapshot;
  if (redemption) {
    cardInfo.inumber_redemption_audit = {
      status: "record_only_pending",
      coupon_num: redemption.couponNum,
      comp_code: redemption.compCode,
      coupon_type: redemption.couponType,
      amount: redemption.amount,
      brand_auth_code: redemption.brandAuthCode,
      original_auth_code: redemption.originalAuthCode,
      result_code: redemption.resultCode,
    };
  }
  const request: CheckoutOrderRequest = {
    items: a.lines,
    subtotal: a.subtotal,
    discount: a.totalDiscount,
    total: input.total,
    paymentMethod: input.paymentMethod,
    pickupType: sale.dining === "takeout" ? "takeout" : "store",
    pagerNumber: sale.pagerNumber,
    customerPhone: input.customerPhone !== undefined ? input.customerPhone : sale.customerPhone,
    barcodeCode: sale.choices.barcodeCode || null,
    userCouponCode: sale.choices.memberCouponCode || null,
    inumberRedemption: redemption,
    cardInfo,
    b2bCompanyId: null,
    rewardDrinkExclude: a.stampCoupons.length,
    stampCouponIds: a.stampCoupons.map((c) => c.userCouponId),
    couponLineIds: a.couponLineIds,
    discountGroupRedemption: discountGroupRedemption(sale),
  };
  if (input.clientOrderId) request.clientOrderId = input.clientOrderId;
  return request;
}

/** The stored payload with the approval's evidence merged into its card information. */
export function payloadWithApproval(
  payload: Record<string, unknown>,
  response: PaymentResponse,
  clientOrderId: string,
): Record<string, unknown> {
  const cardInfo = (payload.cardInfo as Record<string, unknown> | null) ?? {};
  return {
    ...payload,
    cardInfo: { ...cardInfo, kicc_terminal: terminalEvidence(response, false) },
    clientOrderId,
  };
}
