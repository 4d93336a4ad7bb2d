// One menu row with its option groups into the kiosk's item: the stored groups
// priced and filtered, the master's groups the store exposes on top, and the
// badge and orderability the menu board shows.

import { normalizeUuid } from "../../shell/uuid";
import {
  isMenuOrderable,
  isSizeGroupName,
  isTemperatureGroupName,
  filterChoicesByProfile,
  groupClass,
  temperatureSettingOfGroup,
} from "./optionGroups";
import {
  isOptionGroupExplicitlyDisabled,
  isWellFormedChoice,
  mergeMenuOptionChoices,
  toChoice,
  type ChoiceLike,
} from "./optionChoices";
import {
  buildOptionChoiceOverrideKey,
  resolveBoardOptionPrice,
  resolveChoicePrice,
  toWholeWon,
} from "./prices";
import type {
  ExposedChoices,
  KioskMenuItem,
  KioskMenuOptionChoice,
  KioskMenuOptionGroup,
  MenuBadge,
  MenuWithStatus,
  OptionGroupRow,
  OptionPriceLookup,
  SizeCategory,
  StoreSizeProfile,
  TemperatureSetting,
} from "./records";
import { collectCategoryIds } from "./rows";
import { isText, textOrEmpty, textOrNull } from "./text";

/** What pricing a menu's choices needs of the store. */
interface ChoicePricing {
  menuId: string;
  optionPrices: OptionPriceLookup;
  sizeProfile: StoreSizeProfile;
  soldOutChoiceKeys: Set<string>;
}

/**
 * The choices of one group at their prices, with their sold-out flags; a choice
 * without a price is left out, and a size group keeps the store profile's sizes.
 */
function pricedChoices(
  candidates: readonly ChoiceLike[],
  group: { id: string; name: unknown; isCurrentMasterGroup: boolean },
  pricing: ChoicePricing,
): KioskMenuOptionChoice[] {
  const choices: KioskMenuOptionChoice[] = [];
  for (const c of candidates) {
    const price = resolveChoicePrice({
      isCurrentMasterGroup: group.isCurrentMasterGroup,
      storePrice: resolveBoardOptionPrice(pricing.optionPrices, pricing.menuId, group.id, c.id),
      snapshotPrice: c.price,
    });
    if (price === null) continue;
    const soldOut = pricing.soldOutChoiceKeys.has(buildOptionChoiceOverrideKey(group.id, c.id));
    choices.push(toChoice(c, price, soldOut));
  }
  return isSizeGroupName(group.name)
    ? filterChoicesByProfile(choices, pricing.sizeProfile)
    : choices;
}

/**
 * The menu's own groups: those with choices are shown, and all but the ones
 * the store switched off count for whether the menu can be ordered.
 */
function storedGroups(
  row: MenuWithStatus,
  pricing: ChoicePricing,
  exposedChoices: ExposedChoices | null,
  masterGroups: Map<string, OptionGroupRow>,
): { shown: KioskMenuOptionGroup[]; orderability: KioskMenuOptionGroup[] } {
  const shown: KioskMenuOptionGroup[] = [];
  const orderability: KioskMenuOptionGroup[] = [];
  for (const g of Array.isArray(row.options) ? row.options : []) {
    if (!g || typeof g !== "object") continue;
    const storedId = isText(g.id) ? g.id : "";
    const gid = normalizeUuid(storedId);
    const current = !storedId || masterGroups.has(storedId) || masterGroups.has(gid);
    const storedChoices = Array.isArray(g.choices) ? g.choices.filter(isWellFormedChoice) : [];
    let candidates: ChoiceLike[];
    const listed = exposedChoices ? exposedChoices[storedId] : undefined;
    if (Array.isArray(listed)) {
      const master = masterGroups.get(gid)?.choices ?? [];
      const allowed = new Set(listed);
      candidates = mergeMenuOptionChoices(storedChoices, master).filter((c) => allowed.has(c.id));
    } else {
      candidates = storedChoices;
    }
    const choices = pricedChoices(
      candidates,
      { id: gid, name: g.name, isCurrentMasterGroup: current },
      pricing,
    );
    const group: KioskMenuOptionGroup = {
      id: storedId,
      name: textOrEmpty(g.name),
      name_en: textOrNull(g.name_en),
      name_zh: textOrNull(g.name_zh),
      name_ja: textOrNull(g.name_ja),
      type: g.type === "single" ? "radio" : "checkbox",
      required: g.required === true,
      choices,
    };
    if (g.display_type === "default" || g.display_type === "extra")
      group.display_type = g.display_type;
    if (!isOptionGroupExplicitlyDisabled(exposedChoices, storedId)) orderability.push(group);
    if (choices.length > 0) shown.push(group);
  }
  return { shown, orderability };
}

/** The master's groups the store exposes for this menu that the menu does not carry itself. */
function exposedMasterGroups(
  shown: readonly KioskMenuOptionGroup[],
  pricing: ChoicePricing,
  exposedChoices: ExposedChoices | null,
  masterGroups: Map<string, OptionGroupRow>,
): KioskMenuOptionGroup[] {
  const added: KioskMenuOptionGroup[] = [];
  if (!exposedChoices || masterGroups.size === 0) return added;
  for (const [key, list] of Object.entries(exposedChoices)) {
    if (shown.some((g) => g.id === key)) continue;
    const m = masterGroups.get(normalizeUuid(key));
    if (!m || !Array.isArray(list) || list.length === 0) continue;
    const allowed = new Set(list);
    const choices = pricedChoices(
      m.choices.filter((c) => allowed.has(c.id)),
      { id: m.id, name: m.name, isCurrentMasterGroup: true },
      pricing,
    );
    if (choices.length === 0) continue;
    added.push({
      id: key,
      name: m.name,
      name_en: m.name_en,
      name_zh: m.name_zh,
      name_ja: m.name_ja,
      type: m.type === "single" ? "radio" : "checkbox",
      required: m.required,
      choices,
    });
  }
  return added;
}

/** Temperature, then size, then the other groups, each class in its own order. */
function inDisplayOrder(groups: KioskMenuOptionGroup[]): KioskMenuOptionGroup[] {
  return groups
    .map((g, i) => ({ g, i }))
    .sort((a, b) => groupClass(a.g.name) - groupClass(b.g.name) || a.i - b.i)
    .map(({ g }) => g);
}

function firstBadgeOf(row: MenuWithStatus, sold: boolean): MenuBadge | undefined {
  if (sold) return "SOLD_OUT";
  if (row.effective_is_popular) return "POPULAR";
  if (row.effective_is_new) return "NEW";
  return undefined;
}

export function toKioskMenuItem(
  row: MenuWithStatus,
  optionPrices: OptionPriceLookup,
  sizeProfile: StoreSizeProfile,
  soldOutChoiceKeys: Set<string>,
  exposedChoices: ExposedChoices | null,
  masterGroups: Map<string, OptionGroupRow>,
): KioskMenuItem {
  const sold = row.effective_sold_out === true;
  const menuSetting: TemperatureSetting =
    row.temperature_setting === "hot_only" || row.temperature_setting === "iced_only"
      ? row.temperature_setting
      : "both";
  const sizeCategory: SizeCategory = row.size_category === "non_coffee" ? "non_coffee" : "coffee";

  const pricing: ChoicePricing = { menuId: row.id, optionPrices, sizeProfile, soldOutChoiceKeys };
  const { shown, orderability } = storedGroups(row, pricing, exposedChoices, masterGroups);
  const added = exposedMasterGroups(shown, pricing, exposedChoices, masterGroups);
  const optionGroups = inDisplayOrder([...shown, ...added]);

  const temperatureGroup = optionGroups.find((g) => isTemperatureGroupName(g.name));
  const temperatureSetting = temperatureGroup
    ? temperatureSettingOfGroup(temperatureGroup)
    : menuSetting;

  const available = [...orderability, ...added].map((g) => ({
    ...g,
    choices: g.choices.filter((c) => !c.isSoldOut),
  }));
  const orderable = isMenuOrderable(available, temperatureSetting, sizeCategory);

  const prep = row.effective_prep_minutes ?? (row.effective_is_slow ? 10 : null);
  const item: KioskMenuItem = {
    id: row.id,
    categoryId: row.category_id ?? null,
    categoryIds: collectCategoryIds({
      category_id: row.category_id,
      menu_category_mappings: (row.category_ids ?? []).map((id) => ({ category_id: id })),
    }),
    name: row.name,
    name_en: textOrNull(row.name_en),
    name_zh: textOrNull(row.name_zh),
    name_ja: textOrNull(row.name_ja),
    description: textOrEmpty(row.description),
    description_en: textOrNull(row.description_en),
    description_zh: textOrNull(row.description_zh),
    description_ja: textOrNull(row.description_ja),
    price: toWholeWon(row.price),
    image: textOrEmpty(row.image),
    imageHot: textOrEmpty(row.image_hot),
    imageIced: textOrEmpty(row.image_iced),
    isSlow: row.effective_is_slow === true,
    prepMinutes: prep,
    allowDineIn: row.effective_allow_dine_in !== false,
    allowTakeout: row.effective_allow_takeout !== false,
    optionGroups,
    temperatureSetting,
    sizeCategory,
  };
  const badge = sold || !orderable ? "SOLD_OUT" : firstBadgeOf(row, sold);
  if (badge) item.badge = badge;
  return item;
}
