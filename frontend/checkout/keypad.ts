// The numeric keypad shared by the discount-group dialog and the pager step.

export const numericKeypadRows: readonly (readonly string[])[] = [
  ["1", "2", "3"],
  ["4", "5", "6"],
  ["7", "8", "9"],
  ["C", "0", "⌫"],
];

/** One key (on-screen or hardware) applied to the typed digits. */
export function applyKeypadKey(text: string, key: string, maxLength: number): string {
  if (key === "C" || key === "Delete" || key === "Escape") return "";
  if (key === "⌫" || key === "Backspace") return text.slice(0, -1);
  if (/^[0-9]$/.test(key) && text.length < maxLength) return text + key;
  return text;
}
