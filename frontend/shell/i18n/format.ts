/** Digit grouping of the web view's default locale, whatever the chosen language. */
export function formatAmount(amount: number): string {
  return Number.isFinite(amount) ? amount.toLocaleString() : String(amount);
}
