// The checkout's money: the priced lines, every discount in the order the
// chain applies them, the amount to charge, the receipt's discount lines and
// snapshot. Recomputed from scratch on every change; nothing here keeps state.

import {
  allocateCouponsPerItem,
  type AllocatableCoupon,
  type CouponAllocationResult,
  type UserCouponRule,
} from "../shared/couponAllocation";
import {
  capDiscountGroupEntries,
  sumDiscountGroupEntries,
  type DiscountGroupEntry,
} from "../shared/discountGroups";
import {
  createReceiptSnapshot,
  GIFTICON_LABEL,
  type MoneyLine,
  type ReceiptSnapshot,
} from "../shared/receiptSnapshot";
import { calculateStampRewardDiscount, countStampEligibleUnits } from "../shared/stampRules";
import type { CheckoutCartItem, DiningOption, GiftVoucher } from "./checkoutTypes";

export interface AppliedStampCoupon {
  userCouponId: string;
  couponName: string;
  discountType: string;
  discountValue: number;
  /** What the coupon was worth when it was applied, won. */
  discount: number;
}

export interface AppliedDiscountGroup {
  groupId: string;
  entries: DiscountGroupEntry[];
  discount: number;
  label: string;
}

/** The customer's discount choices as the screen holds them. */
export interface DiscountChoices {
  stampCoupons: AppliedStampCoupon[];
  barcodeCode: string | null;
  memberCouponCode: string | null;
  memberCoupon: UserCouponRule | null;
  /** The coupon dialog's discount, won. */
  couponDiscount: number;
  couponLabel: string | null;
  group: AppliedDiscountGroup | null;
  voucher: GiftVoucher | null;
}

export const NO_DISCOUNTS: DiscountChoices = {
  stampCoupons: [],
  barcodeCode: null,
  memberCouponCode: null,
  memberCoupon: null,
  couponDiscount: 0,
  couponLabel: null,
  group: null,
  voucher: null,
};

export interface AmountInput {
  items: readonly CheckoutCartItem[];
  dining: DiningOption;
  takeoutPrices: ReadonlyMap<string, number>;
  /** Null while no stamp policy has been read. */
  stampEligibleIds: ReadonlySet<string> | null;
  choices: DiscountChoices;
}

export interface VoucherRedemptionRequest {
  couponNum: string;
  compCode: string;
  couponType: string;
  amount: number;
}

export interface CheckoutAmounts {
  lines: CheckoutCartItem[];
  subtotal: number;
  stampUnits: number;
  /** The applied stamp coupons that still fit the cart. */
  stampCoupons: AppliedStampCoupon[];
  allocation: Extract<CouponAllocationResult, { ok: true }> | null;
  couponLineIds: string[][] | null;
  stampDiscount: number;
  couponDiscount: number;
  groupEntries: DiscountGroupEntry[];
  groupDiscount: number;
  payableBeforeVoucher: number;
  voucherUsed: number;
  voucherWaiver: number;
  totalDiscount: number;
  amountToPay: number;
  discountLines: MoneyLine[];
  receiptSnapshot: ReceiptSnapshot;
  voucherRedemption: VoucherRedemptionRequest | null;
  voucherCashReceiptEligible: boolean;
}

/** A remainder up to this many won of an exchange voucher is waived. */
export const VOUCHER_WAIVER_MAX = 100;

const whole = (n: unknown) =>
  typeof n === "number" && Number.isFinite(n) ? Math.max(0, Math.round(n)) : 0;

export const unitPrice = (line: Pick<CheckoutCartItem, "basePrice" | "optionPrice">) =>
  line.basePrice + line.optionPrice;

export function priceLines(
  items: readonly CheckoutCartItem[],
  dining: DiningOption,
  takeoutPrices: ReadonlyMap<string, number>,
): CheckoutCartItem[] {
  return items.map((item) => {
    const takeout = dining === "takeout" ? takeoutPrices.get(item.menuId) : undefined;
    return takeout === undefined ? item : { ...item, basePrice: takeout };
  });
}

function voucherValue(v: GiftVoucher): number {
  if (v.couponType === "00" || v.couponType === "01") return whole(v.sellPrice ?? v.usePrice);
  return whole(v.requestedAmount ?? v.balPrice);
}

function allocationCoupons(choices: DiscountChoices, stamps: AppliedStampCoupon[]) {
  const coupons: AllocatableCoupon[] = stamps.map((c) => ({
    id: c.userCouponId,
    kind: "stamp",
    discountType: c.discountType,
    discountValue: c.discountValue,
  }));
  const member = choices.memberCoupon;
  if (member) {
    coupons.push({
      id: member.id,
      kind: member.isStampReward ? "stamp" : "general",
      discountType: member.discountType,
      discountValue: member.discountValue,
      applicableMenuIds: member.applicableMenuIds,
      applicableScope: member.applicableScope,
    });
  }
  return coupons;
}

/** Allocates the given coupons over the lines; the screen tests a coupon with it before applying it. */
export function allocateCheckoutCoupons(
  lines: readonly CheckoutCartItem[],
  eligible: ReadonlySet<string>,
  choices: DiscountChoices,
  stamps: AppliedStampCoupon[] = choices.stampCoupons,
): CouponAllocationResult {
  return allocateCouponsPerItem({
    lines: lines.map((l) => ({ menuId: l.menuId, quantity: l.qty, unitPrice: unitPrice(l) })),
    coupons: allocationCoupons(choices, stamps),
    stampEligibleMenuIds: eligible,
  });
}

export function stampRewardDiscount(
  lines: readonly CheckoutCartItem[],
  subtotal: number,
  eligible: ReadonlySet<string> | null,
  coupons: readonly AppliedStampCoupon[],
): number {
  return calculateStampRewardDiscount({
    subtotal,
    eligibleMenuIds: eligible ?? [],
    coupons,
    lines: lines.map((l) => ({
      menuId: l.menuId,
      quantity: l.qty,
      totalPrice: unitPrice(l) * l.qty,
    })),
  });
}

/**
 * Each line takes what is left of the total discount, in order, so that the
 * receipt's lines always add up to the discount charged.
 */
export function capDiscountLines(lines: readonly MoneyLine[], total: number): MoneyLine[] {
  let left = whole(total);
  const out: MoneyLine[] = [];
  for (const line of lines) {
    const amount = Math.min(whole(line.amount), left);
    left -= amount;
    if (amount > 0) out.push({ label: line.label, amount });
  }
  return out;
}

function receiptLine(line: CheckoutCartItem) {
  const options = line.options.map((o) => o.choiceNameKo || o.choiceName).filter((n) => n !== "");
  return {
    name: line.nameKo || line.name,
    qty: line.qty,
    unitPrice: unitPrice(line),
    ...(options.length > 0 ? { options: options.join(", ") } : {}),
  };
}

export function computeCheckoutAmounts(input: AmountInput): CheckoutAmounts {
  const { choices, stampEligibleIds: eligible } = input;
  const lines = priceLines(input.items, input.dining, input.takeoutPrices);
  const subtotal = lines.reduce((sum, l) => sum + unitPrice(l) * l.qty, 0);

  const stampUnits = countStampEligibleUnits(
    lines.map((l) => ({ menuId: l.menuId, quantity: l.qty })),
    eligible ?? [],
  );
  const stampCoupons =
    eligible === null
      ? choices.stampCoupons
      : choices.stampCoupons.slice(0, Math.max(0, stampUnits));

  const wantsAllocation =
    !choices.barcodeCode &&
    eligible !== null &&
    (stampCoupons.length > 0 || choices.memberCoupon !== null);
  const tried = wantsAllocation
    ? allocateCheckoutCoupons(lines, eligible, choices, stampCoupons)
    : null;
  const allocation = tried && tried.ok ? tried : null;

  const stampIds = new Set(stampCoupons.map((c) => c.userCouponId));
  const stampDiscount = allocation
    ? allocation.allocations
        .filter((a) => stampIds.has(a.couponId))
        .reduce((sum, a) => sum + a.discount, 0)
    : stampRewardDiscount(lines, subtotal, eligible, stampCoupons);
  const memberId = choices.memberCoupon?.id;
  const couponDiscount =
    allocation && memberId !== undefined
      ? allocation.allocations
          .filter((a) => a.couponId === memberId)
          .reduce((sum, a) => sum + a.discount, 0)
      : whole(choices.couponDiscount);

  const groupEntries = choices.group
    ? capDiscountGroupEntries(choices.group.entries, subtotal - couponDiscount - stampDiscount)
    : [];
  const groupDiscount = sumDiscountGroupEntries(groupEntries);
  const payableBeforeVoucher = Math.max(
    0,
    subtotal - (couponDiscount + groupDiscount + stampDiscount),
  );

  const voucher = choices.voucher;
  const value = voucher ? voucherValue(voucher) : 0;
  const voucherUsed = Math.min(value, payableBeforeVoucher);
  const remainder = payableBeforeVoucher - value;
  const voucherWaiver =
    voucher?.couponType === "00" &&
    value > 0 &&
    voucherUsed === value &&
    remainder > 0 &&
    remainder <= VOUCHER_WAIVER_MAX
      ? remainder
      : 0;

  const totalDiscount = Math.min(
    couponDiscount + groupDiscount + stampDiscount + voucherUsed + voucherWaiver,
    subtotal,
  );
  const amountToPay = Math.max(0, subtotal - totalDiscount);

  const discountLines = capDiscountLines(
    [
      { label: choices.couponLabel || "쿠폰", amount: couponDiscount },
      { label: choices.group?.label || "그룹 할인", amount: groupDiscount },
      { label: "스탬프 쿠폰", amount: stampDiscount },
      { label: GIFTICON_LABEL, amount: voucherUsed + voucherWaiver },
    ],
    totalDiscount,
  );
  const gifticon =
    voucher && voucherUsed > 0
      ? {
          label: voucher.couponName || GIFTICON_LABEL,
          usedAmount: voucherUsed,
          ...(typeof voucher.balPrice === "number" ? { balanceBefore: voucher.balPrice } : {}),
          additionalPaymentAmount: amountToPay,
        }
      : undefined;

  return {
    lines,
    subtotal,
    stampUnits,
    stampCoupons,
    allocation,
    couponLineIds: allocation ? allocation.lineCouponIds : null,
    stampDiscount,
    couponDiscount,
    groupEntries,
    groupDiscount,
    payableBeforeVoucher,
    voucherUsed,
    voucherWaiver,
    totalDiscount,
    amountToPay,
    discountLines,
    receiptSnapshot: createReceiptSnapshot(
      lines.map(receiptLine),
      subtotal,
      totalDiscount,
      discountLines,
      amountToPay,
      gifticon,
    ),
    voucherRedemption:
      voucher && voucherUsed > 0
        ? {
            couponNum: voucher.couponNum,
            compCode: voucher.compCode,
            couponType: voucher.couponType,
            amount: voucherUsed,
          }
        : null,
    voucherCashReceiptEligible:
      !!voucher && ["00", "02", "03"].includes(voucher.couponType) && voucherUsed > 0,
  };
}
