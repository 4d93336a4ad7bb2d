// The number rules every discount calculation shares: amounts from the back end
// or the cart that are not finite numbers count as nothing.

export const finiteOrZero = (n: unknown): number =>
  typeof n === "number" && Number.isFinite(n) ? n : 0;

/** Whole units of a line (or whole won of a price): floored, never below 0. */
export function wholeUnits(quantity: unknown): number {
  return Math.max(Math.floor(finiteOrZero(quantity)), 0);
}
