import { en } from "./en";
import { ja } from "./ja";
import { ko, type UiStrings } from "./ko";
import { zh } from "./zh";

export type { UiStrings } from "./ko";
export { formatAmount } from "./format";

export type LanguageCode = "ko" | "en" | "zh" | "ja";

export const LANGUAGE_CODES: readonly LanguageCode[] = ["ko", "en", "zh", "ja"];

export const LANGUAGE_LABELS: Record<LanguageCode, string> = {
  ko: "한국어",
  en: "English",
  zh: "中文",
  ja: "日本語",
};

export const UI_STRINGS: Record<LanguageCode, UiStrings> = { ko, en, zh, ja };

/** A category's label from the table by its id, else the category's own name. */
export function categoryLabelFromTable(t: UiStrings, categoryId: string, name: string): string {
  const categories = t.menu.categories as Record<string, string>;
  return Object.prototype.hasOwnProperty.call(categories, categoryId)
    ? categories[categoryId]
    : name;
}

/** An order status's label from the table, else the status code itself. */
export function orderStatusLabel(t: UiStrings, status: string): string {
  const labels = t.complete.status as Record<string, string>;
  return Object.prototype.hasOwnProperty.call(labels, status) ? labels[status] : status;
}
