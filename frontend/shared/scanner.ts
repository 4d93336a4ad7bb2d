// Barcode scans as the page receives them. A keyboard-wedge scanner types the
// code as key presses, usually ending with Enter, into whatever has the focus;
// these rules gather one scan's characters, tell when it has ended and drop an
// immediate repeat. They hold no state: each capture keeps its own buffer and
// times. Lines of the serial scanner arrive through listenBarcodeScanned.

export { listenBarcodeScanned } from "../shell/native";

/** A key more than this long after the previous one starts a new scan. */
export const SCANNER_INTER_KEY_TIMEOUT_MS = 120;
/** A scan without Enter ends this long after its last key. */
export const SCANNER_SETTLE_TIMEOUT_MS = 150;
/** The same code again within this time is a duplicate. */
export const SCANNER_DUPLICATE_DEBOUNCE_MS = 400;
/** A scan restarted this soon after an unfinished one is recorded as a possible split. */
export const SCANNER_SPLIT_SUSPECT_MS = 1_000;

export type ScanEndReason = "enter" | "idle" | "serial";

/** The diagnostic record of the scan in progress (times in epoch milliseconds). */
export interface ScanTrace {
  keys: number;
  firstKeyAt: number;
  lastKeyAt: number;
  /** Characters of an unfinished buffer that a restart threw away. */
  dropped: number;
  dropGapMs: number;
  finalized: boolean;
}

export interface ScannerKey {
  key: string;
  code?: string;
  shiftKey?: boolean;
  capsLock?: boolean;
}

/**
 * The character a key press stands for. Letters and digits come from the
 * physical key, so that a scan typed while the keyboard is in Korean mode
 * still reads as the Latin code; other printable ASCII keys are taken as typed.
 */
export function scannerCharFromKeyEvent({
  key,
  code = "",
  shiftKey = false,
  capsLock = false,
}: ScannerKey): string | null {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return shiftKey !== capsLock ? letter[1] : letter[1].toLowerCase();
  const digit = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (digit && !shiftKey) return digit[1];
  if (typeof key === "string" && key.length === 1) {
    const c = key.charCodeAt(0);
    if (c >= 32 && c <= 126) return key;
  }
  return null;
}

export function appendScannerKey({
  buffer,
  key,
  now,
  lastKeyAt,
  timeoutMs = SCANNER_INTER_KEY_TIMEOUT_MS,
}: {
  buffer: string;
  key: string;
  now: number;
  lastKeyAt: number;
  timeoutMs?: number;
}): string {
  const continues = lastKeyAt > 0 && now - lastKeyAt <= timeoutMs;
  return continues ? buffer + key : key;
}

export function getCompletedScannerValue({
  buffer,
  minLength = 1,
  validate,
}: {
  buffer: string;
  minLength?: number;
  validate?: (value: string) => boolean;
}): string | null {
  const value = buffer.trim();
  if (value.length < minLength) return null;
  if (validate && !validate(value)) return null;
  return value;
}

export function isDuplicateScannerValue({
  lastProcessedValue,
  nextValue,
  lastProcessedAt,
  now = Date.now(),
  debounceMs = SCANNER_DUPLICATE_DEBOUNCE_MS,
}: {
  lastProcessedValue: string | null | undefined;
  nextValue: string;
  lastProcessedAt: number;
  now?: number;
  debounceMs?: number;
}): boolean {
  if (!lastProcessedValue || lastProcessedValue !== nextValue) return false;
  return now - lastProcessedAt < debounceMs;
}

/** The trace after one more accepted key; call it before the buffer takes the key. */
export function traceScannerKey(
  trace: ScanTrace | null | undefined,
  {
    bufferBefore,
    now,
    lastKeyAt,
    timeoutMs = SCANNER_INTER_KEY_TIMEOUT_MS,
  }: { bufferBefore: string; now: number; lastKeyAt: number; timeoutMs?: number },
): ScanTrace {
  const gap = now - lastKeyAt;
  const open = trace != null && !trace.finalized;
  if (open && gap <= timeoutMs) return { ...trace, keys: trace.keys + 1, lastKeyAt: now };
  const split = open && bufferBefore !== "" && gap <= SCANNER_SPLIT_SUSPECT_MS;
  return {
    keys: 1,
    firstKeyAt: now,
    lastKeyAt: now,
    dropped: split ? bufferBefore.length : 0,
    dropGapMs: split ? gap : 0,
    finalized: false,
  };
}

export function describeScannerTrace(
  reason: ScanEndReason | string,
  trace: ScanTrace | null | undefined,
): string {
  if (!trace) return `scan=${reason}`;
  const span = Math.max(0, trace.lastKeyAt - trace.firstKeyAt);
  const drop = trace.dropped > 0 ? `,drop${trace.dropped}@${trace.dropGapMs}` : "";
  return `scan=${reason},k${trace.keys},t${span}${drop}`;
}

const SHAPE_CLASSES: [string, (c: number, ch: string) => boolean][] = [
  ["digit", (c) => c >= 0x30 && c <= 0x39],
  ["upper", (c) => c >= 0x41 && c <= 0x5a],
  ["lower", (c) => c >= 0x61 && c <= 0x7a],
  [
    "symbol",
    (c) =>
      (c >= 0x21 && c <= 0x2f) ||
      (c >= 0x3a && c <= 0x40) ||
      (c >= 0x5b && c <= 0x60) ||
      (c >= 0x7b && c <= 0x7e),
  ],
  ["space", (_c, ch) => /\s/.test(ch)],
  ["non_ascii", (c) => c > 0x7f],
  ["control", (c) => c <= 0x1f || c === 0x7f],
];

/** What a scanned code looks like, for logs that must not hold the code itself. */
export function describeSimplePayBarcodeShape(code: string): string {
  const present = SHAPE_CLASSES.filter(([, test]) => {
    for (let i = 0; i < code.length; i++) if (test(code.charCodeAt(i), code[i])) return true;
    return false;
  }).map(([name]) => name);
  return `len=${code.length} chars=${present.length > 0 ? present.join(",") : "none"}`;
}
