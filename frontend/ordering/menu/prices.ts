// Prices of menus and choices in whole won, and the keys of the store's price
// and sold-out tables.

import type { OptionPriceLookup } from "./records";
import { isText } from "./text";

export const buildOptionPriceKey = (groupId: string, choiceId: string) => `${groupId}:${choiceId}`;
export const buildOptionChoiceOverrideKey = (groupId: string, choiceId: string) =>
  `${groupId}::${choiceId}`;

const INT_MIN = -2147483648;
const INT_MAX = 2147483647;
const DECIMAL_TEXT = /^([+-]?)([0-9]+)(?:[.]([0-9]+))?$/;

function roundHalfAwayFromZero(n: number): number {
  const r = Math.sign(n) * Math.round(Math.abs(n));
  return r === 0 ? 0 : r;
}

/** A whole-won price from a number or a decimal text, or null when it is none. */
export function normalizeSnapshotPrice(value: unknown): number | null {
  if (typeof value === "number") {
    if (!Number.isFinite(value)) return null;
    const r = roundHalfAwayFromZero(value);
    return r < INT_MIN || r > INT_MAX ? null : r;
  }
  if (!isText(value)) return null;
  const m = DECIMAL_TEXT.exec(value);
  if (!m) return null;
  const [, sign, intDigits, fraction] = m;
  let digits = intDigits.replace(/^0+(?=\d)/, "");
  if (fraction && fraction.charCodeAt(0) >= "5".charCodeAt(0)) digits = incrementDecimal(digits);
  const limit = sign === "-" ? "2147483648" : "2147483647";
  if (digits.length > limit.length || (digits.length === limit.length && digits > limit))
    return null;
  const n = Number(digits);
  if (n === 0) return 0;
  return sign === "-" ? -n : n;
}

function incrementDecimal(digits: string): string {
  const out = digits.split("");
  let i = out.length - 1;
  while (i >= 0) {
    if (out[i] === "9") {
      out[i] = "0";
      i -= 1;
    } else {
      out[i] = String.fromCharCode(out[i].charCodeAt(0) + 1);
      return out.join("");
    }
  }
  return "1" + out.join("");
}

/** Whole won for any price the back end gives; a price that is no number counts as 0. */
export function toWholeWon(value: unknown): number {
  return normalizeSnapshotPrice(value) ?? 0;
}

export function resolveBoardOptionPrice(
  lookup: OptionPriceLookup,
  menuId: string,
  groupId: string,
  choiceId: string,
): number | undefined {
  const key = buildOptionPriceKey(groupId, choiceId);
  const own = lookup.byMenu.get(menuId);
  if (own && own.has(key)) return own.get(key);
  return lookup.global.get(key);
}

export function resolveChoicePrice(args: {
  isCurrentMasterGroup: boolean;
  storePrice: unknown;
  snapshotPrice: unknown;
}): number | null {
  const { isCurrentMasterGroup, storePrice, snapshotPrice } = args;
  if (
    isCurrentMasterGroup !== false &&
    typeof storePrice === "number" &&
    Number.isFinite(storePrice)
  )
    return roundHalfAwayFromZero(storePrice);
  return normalizeSnapshotPrice(snapshotPrice);
}
