/**
 * Won with thousands separators, the same whatever the web view's locale data:
 * a host started with the C locale would otherwise print 5000 for 5,000.
 */
export function formatAmount(amount: number): string {
  if (!Number.isFinite(amount)) return String(amount);
  const sign = amount < 0 ? "-" : "";
  const [whole, fraction] = Math.abs(amount).toString().split(".");
  return sign + whole.replace(/\B(?=(\d{3})+(?!\d))/g, ",") + (fraction ? `.${fraction}` : "");
}
