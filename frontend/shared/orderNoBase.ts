// The device's order-number base. Set by staff on kiosks that keep order numbers
// of their own apart from the store's shared numbering (the back end counts up
// from the base); absent means the shared numbering.

export const ORDER_NO_BASE_KEY = "kiosk_order_no_base";

const isValidBase = (n: number) => Number.isSafeInteger(n) && n >= 100 && n % 100 === 0;

/** The stored base, or null when none is stored or it is not a multiple of 100 from 100 up. */
export function readOrderNoBase(): number | null {
  let stored: string | null;
  try {
    stored = window.localStorage.getItem(ORDER_NO_BASE_KEY);
  } catch {
    return null;
  }
  if (stored === null) return null;
  const n = Number.parseInt(stored, 10);
  return isValidBase(n) ? n : null;
}

/**
 * Stores a base, or with null goes back to the shared numbering. Any other
 * value is refused and nothing changes. Answers whether the value was taken;
 * a storage failure is thrown to the caller, who must not report it as saved.
 */
export function saveOrderNoBase(value: number | null): boolean {
  if (value === null) {
    window.localStorage.removeItem(ORDER_NO_BASE_KEY);
    return true;
  }
  if (typeof value !== "number" || !isValidBase(value)) return false;
  window.localStorage.setItem(ORDER_NO_BASE_KEY, String(value));
  return true;
}
