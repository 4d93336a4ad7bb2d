// Whether a name speaks of hot or iced: the option dialog's temperature chips,
// the menu's temperature groups and the printouts' "(ICE)Latte" all read it so.

export type TemperatureWord = "hot" | "iced";

export const HOT_WORDS = ["hot", "뜨거운", "따뜻한"] as const;
export const ICED_WORDS = ["ice", "iced", "cold", "차가운", "시원한"] as const;

const LATIN_WORD = /^[a-z]+$/;

function containsWord(text: string, word: string): boolean {
  if (!LATIN_WORD.test(word)) return text.includes(word);
  // Latin words count only as whole words: "Extra shot" is not hot, "Juice" is not iced.
  const re = new RegExp(`(^|[^a-z])${word}($|[^a-z])`);
  return re.test(text);
}

/**
 * The temperature a name speaks of: "iced", "hot" or null. Iced words are
 * tried first, so "Iced hot chocolate" is iced.
 */
export function detectTemperature(name: unknown): TemperatureWord | null {
  if (typeof name !== "string") return null;
  const n = name.trim().toLowerCase();
  if (!n) return null;
  if (ICED_WORDS.some((w) => containsWord(n, w))) return "iced";
  if (HOT_WORDS.some((w) => containsWord(n, w))) return "hot";
  return null;
}
