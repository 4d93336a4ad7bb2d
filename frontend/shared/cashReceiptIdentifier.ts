// The identifier of a cash receipt: the customer's mobile number or the
// business registration number given at the terminal. It is never printed in
// the clear, and a cancel needs it back exactly as it was given.

const MOBILE_MASK_DIGITS = 11;
const BUSINESS_MASK_DIGITS = 10;
const MIN_TAIL_DIGITS = 5;

const mobileMask = (digits: string) => `${digits.slice(0, 3)}-****-****`;
const businessMask = (digits: string) => `${digits.slice(0, 3)}-**-*****`;
const tailMask = (digits: string) => `******${digits.slice(-2)}`;

/** The identifier for a receipt, with all but a few leading or trailing digits hidden. */
export function maskCashReceiptIdentifier(text: unknown): string | null {
  const t = typeof text === "string" ? text.trim() : "";
  if (t === "") return null;
  const digits = t.replace(/\D/g, "");
  const n = digits.length;
  if (/[*xX]/.test(t)) {
    // Masked before it reached us: only the visible digits tell what it was.
    if (n >= 3 && digits.startsWith("01")) return mobileMask(digits);
    if (n >= 3) return businessMask(digits);
    return n === 2 ? tailMask(digits) : "****";
  }
  if (n === MOBILE_MASK_DIGITS) return mobileMask(digits);
  if (n === BUSINESS_MASK_DIGITS) return businessMask(digits);
  return n >= MIN_TAIL_DIGITS ? tailMask(digits) : "****";
}

/**
 * The digits of an identifier typed or stored with blanks and hyphens, when
 * there are 10 (business number) or 11 (mobile number); null for anything
 * else, a masked identifier included.
 */
export function normalizeCashReceiptIdentifier(text: unknown): string | null {
  if (typeof text !== "string" || !/^[\d\s-]*$/.test(text)) return null;
  const digits = text.replace(/\D/g, "");
  return digits.length === 10 || digits.length === 11 ? digits : null;
}
