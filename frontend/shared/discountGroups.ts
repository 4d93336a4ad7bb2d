// Discount groups: the codes of a partner's members, each granting a discount
// that the back end quotes. Several codes of one group add up, but together they
// never take more than the amount left to discount.

import { finiteOrZero } from "./discountNumbers";

export interface DiscountGroup {
  id: string;
  name: string;
  description?: string | null;
  icon_emoji?: string | null;
  icon_image_url?: string | null;
  /** "barcode" for barcode codes; anything else means numeric codes. */
  auth_method: string;
}

export interface DiscountGroupEntry {
  code: string;
  /** What the code grants after capping, won. */
  discount: number;
  /** What the back end quoted for the code, won. */
  quotedDiscount: number;
  label: string;
  dailyLimit: number | null;
  usedToday: number;
  authorizationToken: string;
  authorizationExpiresAt: string | null;
}

/** What the group dialog hands to the checkout. */
export interface DiscountGroupResult {
  groupId: string;
  entries: DiscountGroupEntry[];
  discount: number;
  label: string;
  eligibleIndices: number[];
}

const wholeNonNegative = (n: unknown) => Math.max(0, Math.trunc(finiteOrZero(n)));

/**
 * The entries that still get something from `available` won, earlier codes
 * served first; an entry left with nothing is dropped.
 */
export function capDiscountGroupEntries<
  E extends Pick<DiscountGroupEntry, "discount" | "quotedDiscount">,
>(entries: readonly E[], available: number): E[] {
  let remaining = wholeNonNegative(available);
  const out: E[] = [];
  for (const entry of entries) {
    const quoted = Number.isFinite(entry.quotedDiscount) ? entry.quotedDiscount : entry.discount;
    const q = wholeNonNegative(quoted);
    const d = Math.min(q, remaining);
    remaining -= d;
    if (d > 0) out.push({ ...entry, quotedDiscount: q, discount: d });
  }
  return out;
}

export function sumDiscountGroupEntries(
  entries: readonly Pick<DiscountGroupEntry, "discount">[],
): number {
  return entries.reduce((sum, e) => sum + finiteOrZero(e.discount), 0);
}
