// Stamp rules of the checkout: how many stamp-eligible drinks a cart holds, what
// the applied stamp reward coupons are worth, and with which discount groups the
// coupons may be combined.

import { finiteOrZero, wholeUnits } from "./discountNumbers";

export interface StampLine {
  menuId: string | null | undefined;
  quantity: number;
}

export interface StampRewardLine extends StampLine {
  /** The line's price for all its units, won. */
  totalPrice: number;
}

export interface StampRewardCouponValue {
  discountType: string;
  discountValue: number;
}

/** A validated stamp reward coupon, as its dialog hands it to the checkout. */
export interface StampRewardCoupon extends StampRewardCouponValue {
  userCouponId: string;
  couponName: string;
}

export interface StampRewardInput {
  subtotal: number;
  eligibleMenuIds: Iterable<string>;
  coupons: readonly StampRewardCouponValue[];
  lines: readonly StampRewardLine[];
}

/** A discount group as the checkout or the order knows it. */
export interface StampGroupRef {
  id?: string | null;
  groupId?: string | null;
  name?: string | null;
  label?: string | null;
}

/** The chain's agreement on which discount groups stamp coupons may join. */
export interface StampCombinationSettings {
  allowedGroupIds: ReadonlySet<string>;
  /** Lower case, without white space; empty allows no partner. */
  partnerNamePrefix: string;
}

function listSetting(value: unknown): string[] {
  return typeof value === "string"
    ? value
        .split(",")
        .map((s) => s.trim())
        .filter((s) => s !== "")
    : [];
}

const compact = (text: string) => text.replace(/\s+/g, "").toLowerCase();

/** The build's settings (VITE_STAMP_COMBINABLE_GROUP_IDS, VITE_STAMP_COMBINABLE_PARTNER_PREFIX). */
export const STAMP_COMBINATION_SETTINGS: StampCombinationSettings = {
  allowedGroupIds: new Set(listSetting(import.meta.env.VITE_STAMP_COMBINABLE_GROUP_IDS)),
  partnerNamePrefix: compact(String(import.meta.env.VITE_STAMP_COMBINABLE_PARTNER_PREFIX ?? "")),
};

function isEligible(menuId: string | null | undefined, eligible: ReadonlySet<string>): boolean {
  return menuId != null && eligible.has(menuId);
}

export function countStampEligibleUnits(
  lines: readonly StampLine[],
  eligibleMenuIds: Iterable<string>,
): number {
  const eligible = new Set(eligibleMenuIds);
  return lines.reduce(
    (sum, l) => sum + (isEligible(l.menuId, eligible) ? wholeUnits(l.quantity) : 0),
    0,
  );
}

/**
 * What the applied stamp coupons take off the order, in won: percent coupons of
 * the whole subtotal, fixed coupons their value, and each free-item coupon the
 * cheapest stamp-eligible unit still free. Never more than the subtotal.
 */
export function calculateStampRewardDiscount(input: StampRewardInput): number {
  const subtotal = wholeUnits(input.subtotal);
  let money = 0;
  let freeItems = 0;
  for (const coupon of input.coupons) {
    const value = Math.max(finiteOrZero(coupon.discountValue), 0);
    const type = String(coupon.discountType ?? "").toLowerCase();
    if (type === "free_item") freeItems += 1;
    else if (type === "percent") money += Math.round((subtotal * value) / 100);
    else money += value;
  }

  const eligible = new Set(input.eligibleMenuIds);
  const entries = input.lines
    .filter((l) => isEligible(l.menuId, eligible) && wholeUnits(l.quantity) > 0)
    .map((l) => {
      const units = wholeUnits(l.quantity);
      return { units, unitPrice: Math.max(finiteOrZero(l.totalPrice), 0) / units };
    })
    .sort((a, b) => a.unitPrice - b.unitPrice);
  let freeValue = 0;
  for (const entry of entries) {
    if (freeItems <= 0) break;
    const taken = Math.min(freeItems, entry.units);
    freeValue += taken * entry.unitPrice;
    freeItems -= taken;
  }
  return Math.min(Math.max(Math.round(money + freeValue), 0), subtotal);
}

function firstText(...values: (string | null | undefined)[]): string {
  for (const v of values) if (typeof v === "string" && v.trim() !== "") return v.trim();
  return "";
}

export function canUseStampCouponWithDiscountGroup(
  group: StampGroupRef | null | undefined,
  settings: StampCombinationSettings = STAMP_COMBINATION_SETTINGS,
): boolean {
  if (!group) return true;
  const id = firstText(group.id, group.groupId);
  if (id !== "" && settings.allowedGroupIds.has(id)) return true;
  const prefix = settings.partnerNamePrefix;
  return prefix !== "" && compact(firstText(group.name, group.label)).startsWith(prefix);
}

export function getStampCouponDiscountGroupBlockMessage(
  group: StampGroupRef | null | undefined,
): string {
  const name = firstText(group?.name, group?.label) || "해당 B2B 거래처";
  return `${name}은(는) 스탬프 쿠폰과 함께 사용할 수 없습니다.`;
}
