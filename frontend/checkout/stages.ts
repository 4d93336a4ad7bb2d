// The numbers that keep a late answer from acting on a sale that changed: a
// snapshot key of everything the customer chose, pre-flight stages tied to it,
// and dispatch numbers for the payment dialogs. An answer whose number is no
// longer current is dropped (or only recorded as evidence).

import type { PaymentResponse } from "../shell/commands";
import type { CheckoutAmounts, DiscountChoices } from "./amounts";

export interface SnapshotInput {
  amounts: Pick<CheckoutAmounts, "lines" | "couponLineIds" | "couponDiscount" | "stampCoupons"> &
    Pick<CheckoutAmounts, "groupEntries" | "voucherRedemption" | "amountToPay">;
  choices: Pick<DiscountChoices, "barcodeCode" | "memberCouponCode" | "group">;
  paymentMethod: string;
  simplePayBrand: string | null;
  diningOption: string;
  customerPhone: string | null;
}

/** The JSON text of everything a payment was prepared for. */
export function paymentSnapshotKey(input: SnapshotInput): string {
  const { amounts, choices } = input;
  return JSON.stringify({
    items: amounts.lines.map((l) => ({
      cartId: l.cartId,
      menuId: l.menuId,
      qty: l.qty,
      basePrice: l.basePrice,
      optionPrice: l.optionPrice,
      options: l.options.map((o) => [o.groupId, o.choiceId, o.price]),
    })),
    paymentMethod: input.paymentMethod,
    simplePayBrand: input.simplePayBrand,
    diningOption: input.diningOption,
    customerPhone: input.customerPhone,
    barcodeCode: choices.barcodeCode,
    userCouponCode: choices.memberCouponCode,
    barcodeDiscount: amounts.couponDiscount,
    couponLineIds: amounts.couponLineIds,
    discountGroupId: choices.group?.groupId ?? null,
    discountGroupEntries: amounts.groupEntries.map((e) => [e.authorizationToken, e.discount]),
    stampCouponIds: amounts.stampCoupons.map((c) => c.userCouponId),
    inumber: amounts.voucherRedemption,
    finalAmount: amounts.amountToPay,
  });
}

/** The same key with the customer's phone replaced (a phone given to one pre-flight). */
export function withCustomerPhone(key: string, phone: string): string {
  return JSON.stringify({ ...(JSON.parse(key) as Record<string, unknown>), customerPhone: phone });
}

export interface Stage {
  generation: number;
  key: string;
}

export class StageTracker {
  private counter = 0;
  currentKey = "";

  begin(key: string): Stage {
    this.counter += 1;
    return { generation: this.counter, key };
  }

  /** Current while no later stage began and the choices still give the stage's key. */
  isCurrent(stage: Stage): boolean {
    return stage.generation === this.counter && stage.key === this.currentKey;
  }

  isLatest(stage: Stage): boolean {
    return stage.generation === this.counter;
  }

  /** Makes every running stage stale (the screen is leaving). */
  invalidate(): void {
    this.counter += 1;
  }
}

export class DispatchTracker {
  private counter = 0;
  active: number | null = null;

  begin(): number {
    this.counter += 1;
    this.active = this.counter;
    return this.counter;
  }

  end(): void {
    this.counter += 1;
    this.active = null;
  }

  isCurrent(n: number | null | undefined): boolean {
    return n !== null && n !== undefined && this.active === n && this.counter === n;
  }
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The key of an approval in the set of approvals already committed or cancelled. */
export function approvalKey(response: Partial<PaymentResponse>, amount: number): string {
  return [
    text(response.approval_no),
    text(response.transaction_id),
    text(response.transaction_date),
    String(amount),
  ].join(":");
}
