// Coupon arithmetic shared by the checkout and the order: every coupon is
// placed on one unit of the cart, and no unit carries two coupons. Stamp reward
// coupons take the cheapest stamp-eligible drink left, any other coupon the
// dearest unit it may apply to.

import { finiteOrZero, wholeUnits } from "./discountNumbers";

export type CouponDiscountType = "fixed" | "percent" | "free_item";
export const STAMP_DRINKS_SCOPE = "stamp_drinks";

/** A member coupon's rule, as the coupon preview hands it to the checkout. */
export interface UserCouponRule {
  id: string;
  discountType: string;
  discountValue: number;
  isStampReward: boolean;
  applicableMenuIds: string[];
  applicableScope: string | null;
}

/** What the coupon dialog hands to the checkout. */
export interface CouponApplyResult {
  code: string;
  discount: number;
  label: string;
  eligibleIndices: number[];
  source: "barcode" | "user_coupon";
  userCoupon?: UserCouponRule;
}

export interface CouponAllocationLine {
  menuId: string | null | undefined;
  quantity: number;
  unitPrice: number;
}

export interface AllocatableCoupon {
  id: string;
  /** "stamp" for a stamp reward coupon; any other text is a general coupon. */
  kind: string;
  discountType: string;
  discountValue: number;
  applicableMenuIds?: readonly string[] | null;
  applicableScope?: string | null;
}

export interface CouponAllocationInput {
  lines: readonly CouponAllocationLine[];
  coupons: readonly AllocatableCoupon[];
  stampEligibleMenuIds: Iterable<string>;
}

export type CouponAllocationError =
  "DUPLICATE_COUPON" | "NO_ELIGIBLE_UNIT_FOR_STAMP_COUPON" | "NO_APPLICABLE_UNIT_FOR_COUPON";

export interface CouponAllocation {
  couponId: string;
  kind: string;
  lineIndex: number;
  discount: number;
}

export type CouponAllocationResult =
  | { ok: false; error: CouponAllocationError; couponId: string }
  | {
      ok: true;
      /** Per input line, the ids of the coupons placed on it. */
      lineCouponIds: string[][];
      allocations: CouponAllocation[];
      stampDiscount: number;
      generalDiscount: number;
      totalDiscount: number;
      coveredEligibleUnits: number;
    };

export const COUPON_ALLOCATION_LINE_COUNT_MISMATCH = "COUPON_ALLOCATION_LINE_COUNT_MISMATCH";

/** What one coupon takes off one unit, in whole won: never below 0 nor above the unit's price. */
export function couponUnitDiscount(
  discountType: string | null | undefined,
  discountValue: number,
  unitPrice: number,
): number {
  const unit = wholeUnits(unitPrice);
  const value = Math.max(finiteOrZero(discountValue), 0);
  const type = String(discountType ?? "").toLowerCase() || "fixed";
  let discount: number;
  if (type === "percent") discount = Math.round((unit * value) / 100);
  else if (type === "free_item") discount = unit;
  else discount = value;
  return Math.min(Math.max(Math.floor(discount), 0), unit);
}

export function isCouponApplicableToMenu(
  coupon: Pick<AllocatableCoupon, "applicableMenuIds" | "applicableScope">,
  menuId: string | null | undefined,
  stampEligibleMenuIds: ReadonlySet<string>,
): boolean {
  if (coupon.applicableScope === STAMP_DRINKS_SCOPE)
    return menuId != null && stampEligibleMenuIds.has(menuId);
  const listed = coupon.applicableMenuIds ?? [];
  return listed.length === 0 || (menuId != null && listed.includes(menuId));
}

interface Unit {
  lineIndex: number;
  menuId: string | null | undefined;
  unitPrice: number;
  stampEligible: boolean;
  taken: boolean;
}

const isStamp = (c: AllocatableCoupon) => c.kind === "stamp";

export function allocateCouponsPerItem(input: CouponAllocationInput): CouponAllocationResult {
  const eligible = new Set(input.stampEligibleMenuIds);
  const units: Unit[] = [];
  input.lines.forEach((line, lineIndex) => {
    const unitPrice = wholeUnits(line.unitPrice);
    const stampEligible = line.menuId != null && eligible.has(line.menuId);
    for (let i = 0; i < wholeUnits(line.quantity); i++)
      units.push({ lineIndex, menuId: line.menuId, unitPrice, stampEligible, taken: false });
  });

  const ordered = [...input.coupons.filter(isStamp), ...input.coupons.filter((c) => !isStamp(c))];
  const seen = new Set<string>();
  const allocations: CouponAllocation[] = [];
  for (const coupon of ordered) {
    if (seen.has(coupon.id)) return { ok: false, error: "DUPLICATE_COUPON", couponId: coupon.id };
    seen.add(coupon.id);
    const stamp = isStamp(coupon);
    const candidates = units
      .filter(
        (u) =>
          !u.taken &&
          (stamp ? u.stampEligible : isCouponApplicableToMenu(coupon, u.menuId, eligible)),
      )
      .sort((a, b) =>
        a.unitPrice === b.unitPrice
          ? a.lineIndex - b.lineIndex
          : stamp
            ? a.unitPrice - b.unitPrice
            : b.unitPrice - a.unitPrice,
      );
    const unit = candidates[0];
    if (!unit) {
      const error = stamp ? "NO_ELIGIBLE_UNIT_FOR_STAMP_COUPON" : "NO_APPLICABLE_UNIT_FOR_COUPON";
      return { ok: false, error, couponId: coupon.id };
    }
    unit.taken = true;
    allocations.push({
      couponId: coupon.id,
      kind: coupon.kind,
      lineIndex: unit.lineIndex,
      discount: couponUnitDiscount(coupon.discountType, coupon.discountValue, unit.unitPrice),
    });
  }

  const lineCouponIds: string[][] = input.lines.map(() => []);
  let stampDiscount = 0;
  let generalDiscount = 0;
  let coveredEligibleUnits = 0;
  for (const a of allocations) {
    lineCouponIds[a.lineIndex].push(a.couponId);
    if (a.kind === "stamp") stampDiscount += a.discount;
    else generalDiscount += a.discount;
    const menuId = input.lines[a.lineIndex].menuId;
    if (menuId != null && eligible.has(menuId)) coveredEligibleUnits += 1;
  }
  return {
    ok: true,
    lineCouponIds,
    allocations,
    stampDiscount,
    generalDiscount,
    totalDiscount: stampDiscount + generalDiscount,
    coveredEligibleUnits,
  };
}

/**
 * Copies of the order lines with the coupons placed on each. Without any
 * placed coupon the lines are copied unchanged; lists that do not match the
 * lines one for one are refused, so no coupon lands on the wrong line.
 */
export function attachCouponAllocationsToItems<T extends object>(
  lines: readonly T[],
  lineCouponIds: readonly (readonly string[])[] | null | undefined,
): (T & { applied_coupon_ids?: string[] })[] {
  if (!lineCouponIds || lineCouponIds.every((ids) => ids.length === 0))
    return lines.map((line) => ({ ...line }));
  if (lineCouponIds.length !== lines.length) throw new Error(COUPON_ALLOCATION_LINE_COUNT_MISMATCH);
  return lines.map((line, i) => ({ ...line, applied_coupon_ids: [...lineCouponIds[i]] }));
}
