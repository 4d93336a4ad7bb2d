export const CODE_LENGTH = 6;
export const CODE_PREFIX = "PNV";
export const DELETE_KEY = "←";

export const connectionCodeKeypadRows: ReadonlyArray<ReadonlyArray<string>> = [
  ["1", "2", "3", "4", "5"],
  ["6", "7", "8", "9", "0"],
  ["A", "B", "C", "D", "E"],
  ["F", "G", "H", "I", "J"],
  ["K", "L", "M", "N", "O"],
  ["P", "Q", "R", "S", "T"],
  ["U", "V", "W", "X", "Y"],
  ["Z", DELETE_KEY, "", "", ""],
];

export type Slots = readonly string[];

export const emptySlots = (): string[] => Array.from({ length: CODE_LENGTH }, () => "");

/** Upper-cased, only A-Z and 0-9, the last remaining character (or none). */
export function slotCharacter(value: string): string {
  const cleaned = value.toUpperCase().replace(/[^A-Z0-9]/g, "");
  return cleaned === "" ? "" : cleaned.charAt(cleaned.length - 1);
}

export interface SlotChange {
  slots: string[];
  /** Slot that should take the focus next, or null to leave it. */
  focus: number | null;
}

export function putIntoSlot(slots: Slots, index: number, value: string): SlotChange {
  const next = [...slots];
  const ch = slotCharacter(value);
  next[index] = ch;
  return { slots: next, focus: ch !== "" && index < CODE_LENGTH - 1 ? index + 1 : null };
}

export function keypadPress(slots: Slots, key: string): SlotChange | null {
  if (key === "") return null;
  if (key === DELETE_KEY) {
    let last = -1;
    slots.forEach((s, i) => {
      if (s !== "") last = i;
    });
    return last < 0 ? null : putIntoSlot(slots, last, "");
  }
  const first = slots.findIndex((s) => s === "");
  return first < 0 ? null : putIntoSlot(slots, first, key);
}

/**
 * One key typed on a hardware keyboard or by a keyboard-wedge scanner into slot
 * `index`. Codes are often typed or scanned with their printed "PNV-" prefix: a
 * hyphen right after "PNV", or a seventh character after a full row that starts
 * with "PNV", drops the prefix instead of losing the code's own characters.
 */
export function typeIntoSlot(slots: Slots, index: number, key: string): SlotChange | null {
  const typed = slots.join("");
  if (key === "-") {
    if (typed === CODE_PREFIX) return { slots: emptySlots(), focus: 0 };
    return null;
  }
  const ch = slotCharacter(key);
  if (ch === "" || key.length !== 1) return null;
  if (typed.length === CODE_LENGTH && slots[index] !== "" && index === CODE_LENGTH - 1) {
    if (!typed.startsWith(CODE_PREFIX)) return putIntoSlot(slots, index, ch);
    const shifted = (typed.slice(CODE_PREFIX.length) + ch).split("");
    while (shifted.length < CODE_LENGTH) shifted.push("");
    return { slots: shifted, focus: shifted.findIndex((s) => s === "") };
  }
  return putIntoSlot(slots, index, ch);
}

export function pasteIntoSlots(slots: Slots, text: string): SlotChange {
  const cleaned = text
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, "")
    .replace(new RegExp(`^${CODE_PREFIX}`), "")
    .slice(0, CODE_LENGTH);
  const next = [...slots];
  for (let i = 0; i < cleaned.length; i += 1) next[i] = cleaned.charAt(i);
  if (cleaned.length === 0) return { slots: next, focus: null };
  return { slots: next, focus: Math.min(cleaned.length, CODE_LENGTH - 1) };
}

export const isComplete = (slots: Slots) => slots.every((s) => s !== "");
