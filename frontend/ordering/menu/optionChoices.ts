// The choices of option groups: which are well formed, the stored ones merged
// with the master's, and the kiosk's form of one priced choice.

import type { ExposedChoices, KioskMenuOptionChoice, StoredOptionChoice } from "./records";
import { isText, textOrNull, type Row } from "./text";

// Stored choices and master choices share this shape.
export type ChoiceLike = StoredOptionChoice;

/** A choice the kiosk can offer: an object with a text id and a text name. */
export function isWellFormedChoice(choice: unknown): choice is { id: string; name: string } {
  if (!choice || typeof choice !== "object") return false;
  const c = choice as Row;
  return isText(c.id) && isText(c.name);
}

/**
 * The groups without the choices that have no text id or no text name (a choice
 * stored without its name would otherwise break the option dialog), and how many
 * were left out. Groups whose choices are not a list stay as they are.
 */
export function dropMalformedChoices<G extends { choices?: unknown }>(
  groups: readonly G[],
): { groups: G[]; dropped: number } {
  let dropped = 0;
  const kept = groups.map((g) => {
    if (!g || typeof g !== "object" || !Array.isArray(g.choices)) return g;
    const choices = g.choices.filter(isWellFormedChoice);
    if (choices.length === g.choices.length) return g;
    dropped += g.choices.length - choices.length;
    return { ...g, choices };
  });
  return { groups: kept, dropped };
}

export function mergeMenuOptionChoices(stored: ChoiceLike[], master: ChoiceLike[]): ChoiceLike[] {
  const byId = new Map(stored.map((c) => [c.id, c] as const));
  const out: ChoiceLike[] = [];
  const seen = new Set<string>();
  for (const m of master) {
    if (seen.has(m.id)) continue;
    seen.add(m.id);
    out.push(byId.get(m.id) ?? m);
  }
  for (const s of stored) {
    if (seen.has(s.id)) continue;
    seen.add(s.id);
    out.push(s);
  }
  return out;
}

export function isOptionGroupExplicitlyDisabled(
  exposed: ExposedChoices | null | undefined,
  groupId: string,
): boolean {
  return !!exposed && Array.isArray(exposed[groupId]) && exposed[groupId].length === 0;
}

/** The kiosk's form of a choice at its resolved price. */
export function toChoice(c: ChoiceLike, price: number, soldOut: boolean): KioskMenuOptionChoice {
  const choice: KioskMenuOptionChoice = {
    id: c.id,
    name: c.name,
    name_en: textOrNull(c.name_en),
    name_zh: textOrNull(c.name_zh),
    name_ja: textOrNull(c.name_ja),
    price,
    isSoldOut: soldOut,
    profiles: Array.isArray(c.profiles) ? (c.profiles as unknown[]).filter(isText) : null,
  };
  if (isText(c.image) && c.image !== "") choice.image = c.image;
  return choice;
}
