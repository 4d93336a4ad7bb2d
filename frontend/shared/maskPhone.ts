/** A member's phone for the screen, with the middle digits hidden. */
export function maskPhoneForDisplay(phone: string | null | undefined): string {
  if (!phone) return "";
  const d = phone.replace(/\D/g, "");
  const n = d.length;
  if (n <= 3) return d;
  const head = d.slice(0, 3);
  if (n <= 5) return `${head}-${"*".repeat(n - 3)}`;
  if (n <= 7) return `${head}-${"*".repeat(n - 5)}${d.slice(-2)}`;
  return `${head}-${"*".repeat(Math.min(4, n - 5))}-${"*".repeat(Math.max(0, n - 9))}${d.slice(-2)}`;
}
