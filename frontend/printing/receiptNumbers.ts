// The numbers a receipt carries that belong to the device: the terminal number
// printed as the POS number, and the bill number, counted per local date.

export const TERMINAL_NO_KEY = "kiosk_terminal_no";
export const BILL_DATE_KEY = "kiosk_bill_date";
export const BILL_SEQ_KEY = "kiosk_bill_seq";

const DEFAULT_TERMINAL_NO = "K1";
const TERMINAL_NO_LENGTH = 4;
const BILL_NO_DIGITS = 6;

function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // The receipt still prints; the next one counts from what could be read.
  }
}

/** The terminal number set by hand on the device, at most four characters; "K1" when none. */
export function getTerminalNo(): string {
  const t = (readStored(TERMINAL_NO_KEY) ?? "").trim();
  if (t === "") return DEFAULT_TERMINAL_NO;
  return Array.from(t).slice(0, TERMINAL_NO_LENGTH).join("");
}

const two = (n: number) => String(n).padStart(2, "0");

/** The local date as the bill counter keeps it: "YYYY-MM-DD". */
export function localBillDate(now: Date): string {
  return `${String(now.getFullYear()).padStart(4, "0")}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

// A counter that is not a plain decimal number (a hand edit, a damaged
// storage) counts as 0, so the day goes on from 1 rather than printing garbage.
function readCounter(text: string | null): number {
  const t = (text ?? "").trim();
  if (!/^\d+$/.test(t)) return 0;
  const n = Number(t);
  return Number.isSafeInteger(n) ? n : 0;
}

// The last number this page issued: when storage cannot be written (or reads
// back stale), the count still goes on from it, so no bill number repeats
// while the page lives.
let lastIssued: { date: string; n: number } | null = null;

/**
 * Takes the next bill number of the local day, six digits with leading zeros
 * (a seventh digit is kept). Every print attempt takes one, also one that fails.
 */
export function nextBillSeq(now: Date = new Date()): string {
  const today = localBillDate(now);
  let n = 1;
  if (readStored(BILL_DATE_KEY) === today) n = readCounter(readStored(BILL_SEQ_KEY)) + 1;
  else writeStored(BILL_DATE_KEY, today);
  if (lastIssued?.date === today) n = Math.max(n, lastIssued.n + 1);
  lastIssued = { date: today, n };
  writeStored(BILL_SEQ_KEY, String(n));
  return String(n).padStart(BILL_NO_DIGITS, "0");
}

/** Forgets the page's own count, as a new page would (tests). */
export function forgetIssuedBillNumbers(): void {
  lastIssued = null;
}
