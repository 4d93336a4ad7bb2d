// What the names of option groups mean (size, temperature), which temperatures a
// menu or a group offers, and whether a menu's required groups can be met.

import { detectTemperature } from "../../shared/temperatureWord";
import {
  DEFAULT_STORE_SIZE_PROFILE,
  STORE_SIZE_PROFILES,
  TEMPERATURE_GROUP_NAME,
  type KioskMenuOptionGroup,
  type SizeCategory,
  type StoreSizeProfile,
  type Temperature,
  type TemperatureSetting,
} from "./records";
import { isText } from "./text";

const HOT_SIZE_PATTERN = /^사이즈-Hot(?:\(.+\))?$/;
const ICE_SIZE_PATTERN = /^사이즈-Ice(?:\(.+\))?$/;
export const GENERIC_SIZE_GROUP_NAMES = [
  "사이즈",
  "사이즈-비커피",
  "사이즈-NonCoffee",
  "사이즈-논커피",
] as const;

export type SizeGroupKind = "hot" | "iced" | "generic";

/**
 * The one decision of what a size group is, used by the conversion, the
 * orderability test and the option dialog alike, so that a drink never requires
 * or charges two sizes: "사이즈-Hot" and "사이즈-Ice" (optionally with a
 * parenthesised suffix) belong to a temperature; the generic names to none.
 */
export function sizeGroupKind(name: unknown): SizeGroupKind | null {
  if (!isText(name)) return null;
  const n = name.trim();
  if (HOT_SIZE_PATTERN.test(n)) return "hot";
  if (ICE_SIZE_PATTERN.test(n)) return "iced";
  if ((GENERIC_SIZE_GROUP_NAMES as readonly string[]).includes(n)) return "generic";
  return null;
}

export function isSizeGroupName(name: unknown): boolean {
  return sizeGroupKind(name) !== null;
}

/** Which temperature a size group belongs to, or null for any other group. */
export function sizeGroupTemperature(name: unknown): Temperature | null {
  const kind = sizeGroupKind(name);
  return kind === "hot" || kind === "iced" ? kind : null;
}

export function isTemperatureGroupName(name: unknown): boolean {
  return isText(name) && name.trim() === TEMPERATURE_GROUP_NAME;
}

export function resolveStoreSizeProfile(value: unknown): StoreSizeProfile {
  return (STORE_SIZE_PROFILES as readonly unknown[]).includes(value)
    ? (value as StoreSizeProfile)
    : DEFAULT_STORE_SIZE_PROFILE;
}

/** Every size choice is offered whatever the store's size profile. */
export function filterChoicesByProfile<T>(choices: T[], profile: StoreSizeProfile): T[] {
  void profile;
  return choices;
}

/** The temperature a choice of the temperature group stands for. */
export function choiceTemperature(name: unknown): Temperature {
  return detectTemperature(name) === "iced" ? "iced" : "hot";
}

export function availableTemperatures(setting: unknown): Temperature[] {
  if (setting === "both") return ["hot", "iced"];
  if (setting === "iced_only") return ["iced"];
  if (setting === "hot_only") return ["hot"];
  return [];
}

/** Temperature first, then sizes, then the rest. */
export function groupClass(name: string): number {
  if (isTemperatureGroupName(name)) return 0;
  if (isSizeGroupName(name)) return 1;
  return 2;
}

/**
 * Which temperatures a temperature group offers. Each choice is classified by
 * the same rule as everywhere else (`choiceTemperature`), sold-out ones included.
 */
export function temperatureSettingOfGroup(group: {
  choices: { name: string }[];
}): TemperatureSetting {
  const temps = new Set(group.choices.map((c) => detectTemperature(c.name)));
  const hot = temps.has("hot");
  const iced = temps.has("iced");
  if (hot && iced) return "both";
  if (hot) return "hot_only";
  return "iced_only";
}

function groupSatisfiable(
  group: Pick<KioskMenuOptionGroup, "name" | "required" | "choices">,
  t: Temperature,
  sizeCategory: SizeCategory,
): boolean {
  if (!group.required) return true;
  if (isTemperatureGroupName(group.name))
    return group.choices.some((c) => choiceTemperature(c.name) === t);
  if (sizeCategory === "coffee") {
    const sizeTemp = sizeGroupTemperature(group.name);
    if (sizeTemp !== null) return sizeTemp !== t || group.choices.length > 0;
  }
  return group.choices.length > 0;
}

export function requiredGroupsSatisfiable(
  groups: Pick<KioskMenuOptionGroup, "name" | "required" | "choices">[],
  t: Temperature,
  sizeCategory: SizeCategory,
): boolean {
  return groups.every((g) => groupSatisfiable(g, t, sizeCategory));
}

export function isMenuOrderable(
  groups: Pick<KioskMenuOptionGroup, "name" | "required" | "choices">[],
  temperatureSetting: unknown,
  sizeCategory: SizeCategory,
): boolean {
  if (temperatureSetting === "both")
    return (
      requiredGroupsSatisfiable(groups, "hot", sizeCategory) ||
      requiredGroupsSatisfiable(groups, "iced", sizeCategory)
    );
  if (temperatureSetting === "iced_only")
    return requiredGroupsSatisfiable(groups, "iced", sizeCategory);
  return requiredGroupsSatisfiable(groups, "hot", sizeCategory);
}
