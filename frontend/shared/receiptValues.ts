// How receipt records read the loosely typed values they are built from: the
// checkout's own lines, and orders read back from the hosted back end, whose
// card information may come from an older kiosk or a hand edit.

export type PlainObject = Record<string, unknown>;

/** A value that is an object and not an array, else null. */
export function asObject(value: unknown): PlainObject | null {
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as PlainObject)
    : null;
}

/** A string trimmed at both ends; anything else is the empty text. */
export function readText(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

function readNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value === "string") return Number(value);
  return Number.NaN;
}

function wholeWon(n: number): number {
  // Math.round takes halves up; a negative amount is no amount.
  return Math.max(0, Math.round(n));
}

/** Whole won from a number or a numeric text: halves up, never below 0; anything else is 0. */
export function readWholeWon(value: unknown): number {
  const n = readNumber(value);
  return Number.isFinite(n) ? wholeWon(n) : 0;
}

/** As readWholeWon, but absent, null, blank or non-finite values stay absent. */
export function readOptionalWholeWon(value: unknown): number | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === "string" && value.trim() === "") return undefined;
  const n = readNumber(value);
  return Number.isFinite(n) ? wholeWon(n) : undefined;
}

/** An amount as the receipt lines write it: the runtime's own number format and "원". */
export function formatWon(amount: number): string {
  return `${amount.toLocaleString()}원`;
}
