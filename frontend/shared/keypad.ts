// The on-screen keypads of the checkout's dialogs, and how a key changes what
// has been typed.

export type KeypadRows = readonly (readonly string[])[];

/** Digits with clear and backspace: the discount-group numbers, the pager step, the employee number. */
export const numericKeypadRows: KeypadRows = [
  ["1", "2", "3"],
  ["4", "5", "6"],
  ["7", "8", "9"],
  ["C", "0", "⌫"],
];

/** The phone entry: "C" starts over at 010, "←" takes back one digit. */
export const phoneKeypadRows: KeypadRows = [
  ["1", "2", "3"],
  ["4", "5", "6"],
  ["7", "8", "9"],
  ["C", "0", "←"],
];

/** Coupon and barcode codes typed by hand: digits and the letter A. */
export const codeKeypadRows: KeypadRows = [
  ["1", "2", "3"],
  ["4", "5", "6"],
  ["7", "8", "9"],
  ["A", "0", "⌫"],
];

/** A keyboard of digits and Latin letters for barcode coupons. */
export const letterKeypadRows: KeypadRows = [
  ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0"],
  ["Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"],
  ["A", "S", "D", "F", "G", "H", "J", "K", "L"],
  ["Z", "X", "C", "V", "B", "N", "M", "⌫"],
];

/** One key (on-screen or hardware) applied to the typed digits. */
export function applyKeypadKey(text: string, key: string, maxLength: number): string {
  if (key === "C" || key === "Delete" || key === "Escape") return "";
  if (key === "⌫" || key === "Backspace") return text.slice(0, -1);
  if (/^[0-9]$/.test(key) && text.length < maxLength) return text + key;
  return text;
}

/** One key of a code keypad: ⌫ takes back a character, any other key is typed upper-cased. */
export function applyCodeKey(text: string, key: string): string {
  return key === "⌫" ? text.slice(0, -1) : text + key.toUpperCase();
}
