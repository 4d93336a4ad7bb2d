import type { LanguageCode } from "../../shell/i18n";
import { isText } from "./text";

/**
 * A record's text in `lang` ("name" by default, or another field such as
 * "description"): its own `{field}_{lang}` column, for Chinese and Japanese the
 * English one next, else the Korean `field`; "" when there is none.
 */
export function getLocalizedText<T extends object>(
  record: T | null | undefined,
  lang: LanguageCode,
  field = "name",
): string {
  if (!record) return "";
  const columns = record as Record<string, unknown>;
  const pick = (key: string): string | null => {
    const v = columns[key];
    return isText(v) && v.trim() !== "" ? v.trim() : null;
  };
  if (lang !== "ko") {
    const own = pick(`${field}_${lang}`);
    if (own !== null) return own;
    if (lang === "zh" || lang === "ja") {
      const en = pick(`${field}_en`);
      if (en !== null) return en;
    }
  }
  return pick(field) ?? "";
}
