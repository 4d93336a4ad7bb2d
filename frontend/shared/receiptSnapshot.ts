// The receipt snapshot: a small, self-contained copy of a priced order that the
// checkout stores with the order (card information, key "receipt_snapshot") and
// hands to the completion screen, so that a receipt printed now or read back
// later shows what the customer was charged, whatever the menu has become.

import {
  asObject,
  readOptionalWholeWon,
  readText,
  readWholeWon,
  type PlainObject,
} from "./receiptValues";

export const RECEIPT_SNAPSHOT_KEY = "receipt_snapshot";
export const GIFTICON_LABEL = "기프티콘";
const GIFTICON_DIFFERENCE_LABEL = "기프티콘 차액 할인";
const GENERIC_DISCOUNT_LABEL = "할인/쿠폰";

export interface ReceiptSnapshotLine {
  name: string;
  qty: number;
  /** Base price plus option prices of one unit. */
  unitPrice: number;
  /** The option names joined by ", "; absent when there are none. */
  options?: string;
}

export interface MoneyLine {
  label: string;
  amount: number;
}

export interface GifticonUsage {
  label: string;
  usedAmount: number;
  balanceBefore?: number;
  balanceAfter?: number;
  additionalPaymentAmount: number;
}

export interface CanonicalReceipt {
  items: ReceiptSnapshotLine[];
  subtotal: number;
  /** Never above the subtotal. */
  discount: number;
  discountLines: MoneyLine[];
  total: number;
  gifticon?: GifticonUsage;
}

export interface ReceiptSnapshot extends CanonicalReceipt {
  version: 1;
}

function readQuantity(value: unknown): number {
  const n = typeof value === "number" || typeof value === "string" ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? Math.max(1, Math.trunc(n)) : 1;
}

function normalizeLine(raw: unknown): ReceiptSnapshotLine | null {
  const o = asObject(raw);
  const name = readText(o?.name);
  if (!o || name === "") return null;
  const line: ReceiptSnapshotLine = {
    name,
    qty: readQuantity(o.qty),
    unitPrice: readWholeWon(o.unitPrice),
  };
  const options = readText(o.options);
  if (options !== "") line.options = options;
  return line;
}

export function normalizeReceiptLines(items: unknown): ReceiptSnapshotLine[] {
  if (!Array.isArray(items)) return [];
  return items.map(normalizeLine).filter((l): l is ReceiptSnapshotLine => l !== null);
}

export function normalizeMoneyLines(lines: unknown): MoneyLine[] {
  if (!Array.isArray(lines)) return [];
  const out: MoneyLine[] = [];
  for (const raw of lines) {
    const o = asObject(raw);
    const label = readText(o?.label);
    const amount = readWholeWon(o?.amount);
    if (label !== "" && amount > 0) out.push({ label, amount });
  }
  return out;
}

/** A gift voucher's use, or null when none was used (no object, nothing used). */
export function normalizeGifticonUsage(value: unknown): GifticonUsage | null {
  const o = asObject(value);
  if (!o) return null;
  const usedAmount = readWholeWon(o.usedAmount);
  if (usedAmount <= 0) return null;
  const usage: GifticonUsage = {
    label: readText(o.label) || GIFTICON_LABEL,
    usedAmount,
    additionalPaymentAmount: readWholeWon(o.additionalPaymentAmount),
  };
  const before = readOptionalWholeWon(o.balanceBefore);
  const after = readOptionalWholeWon(o.balanceAfter);
  if (before !== undefined) usage.balanceBefore = before;
  if (after !== undefined) usage.balanceAfter = after;
  return usage;
}

function withGifticon<T extends CanonicalReceipt>(receipt: T, gifticon: unknown): T {
  const usage = normalizeGifticonUsage(gifticon);
  if (usage) receipt.gifticon = usage;
  return receipt;
}

export function createReceiptSnapshot(
  items: unknown,
  subtotal: unknown,
  discount: unknown,
  discountLines: unknown,
  total: unknown,
  gifticon?: unknown,
): ReceiptSnapshot {
  const sub = readWholeWon(subtotal);
  const snapshot: ReceiptSnapshot = {
    version: 1,
    items: normalizeReceiptLines(items),
    subtotal: sub,
    discount: Math.min(readWholeWon(discount), sub),
    discountLines: normalizeMoneyLines(discountLines),
    total: readWholeWon(total),
  };
  return withGifticon(snapshot, gifticon);
}

function readsAsVersionOne(value: unknown): boolean {
  return (typeof value === "number" || typeof value === "string") && Number(value) === 1;
}

/**
 * The snapshot held by an order's card information, or a snapshot itself,
 * normalised; null for another version or one without lines.
 */
export function readReceiptSnapshot(value: unknown): ReceiptSnapshot | null {
  const outer = asObject(value);
  const s: PlainObject | null = asObject(outer?.[RECEIPT_SNAPSHOT_KEY]) ?? outer;
  if (!s || !readsAsVersionOne(s.version)) return null;
  const items = normalizeReceiptLines(s.items);
  if (items.length === 0) return null;
  return createReceiptSnapshot(items, s.subtotal, s.discount, s.discountLines, s.total, s.gifticon);
}

/**
 * The receipt of a stored order: its snapshot when it has one, else a receipt
 * rebuilt from the order's lines and amounts, with the whole discount on one line.
 */
export function projectCanonicalReceipt(
  cardInfo: unknown,
  items: unknown,
  subtotal: unknown,
  discount: unknown,
  total: unknown,
  gifticon?: unknown,
): CanonicalReceipt {
  const stored = readReceiptSnapshot(cardInfo);
  if (stored) {
    const receipt: CanonicalReceipt = {
      items: stored.items,
      subtotal: stored.subtotal,
      discount: stored.discount,
      discountLines: stored.discountLines,
      total: stored.total,
    };
    if (stored.gifticon) receipt.gifticon = stored.gifticon;
    return receipt;
  }
  const lines = normalizeReceiptLines(items);
  const lineSum = lines.reduce((sum, l) => sum + l.unitPrice * l.qty, 0);
  const tot = readWholeWon(total);
  const sub = Math.max(tot, readOptionalWholeWon(subtotal) ?? lineSum);
  const given = readOptionalWholeWon(discount);
  const disc = Math.min(given ?? Math.max(0, sub - tot), sub);
  const receipt: CanonicalReceipt = {
    items: lines,
    subtotal: sub,
    discount: disc,
    discountLines: disc > 0 ? [{ label: GENERIC_DISCOUNT_LABEL, amount: disc }] : [],
    total: tot,
  };
  return withGifticon(receipt, gifticon);
}

/** The gift voucher as a payment line, or null when none was used. */
export function buildGifticonPaymentLine(gifticon: unknown): MoneyLine | null {
  const usage = normalizeGifticonUsage(gifticon);
  return usage ? { label: GIFTICON_LABEL, amount: usage.usedAmount } : null;
}

/**
 * Takes the gift voucher out of the discount lines once it is printed as a
 * payment. What the voucher line held beyond the voucher's use (`difference`)
 * stays a discount, on the place of the first voucher line.
 */
export function stripGifticonDiscountLine(
  discountLines: unknown,
  gifticon: unknown,
  difference: unknown = 0,
): MoneyLine[] {
  const lines = normalizeMoneyLines(discountLines);
  const usage = normalizeGifticonUsage(gifticon);
  if (!usage) return lines;
  const diff = readWholeWon(difference);
  const out: MoneyLine[] = [];
  let first = true;
  for (const line of lines) {
    if (line.label !== GIFTICON_LABEL && line.label !== usage.label) {
      out.push(line);
      continue;
    }
    if (first && diff > 0)
      out.push({ label: GIFTICON_DIFFERENCE_LABEL, amount: Math.min(line.amount, diff) });
    first = false;
  }
  return out;
}
