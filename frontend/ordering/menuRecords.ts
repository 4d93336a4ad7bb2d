// The kiosk's own menu records and the pure conversion from the back end's rows.
// Nothing here does input or output: the menu loader reads the back end and
// calls these functions.

import { detectTemperature } from "../shared/temperatureWord";
import type { LanguageCode } from "../shell/i18n";

export { detectTemperature };

export const ALL_MENU_CHANNELS = ["app", "kiosk", "pos", "table"] as const;
export const TEMPERATURE_GROUP_NAME = "온도";
export const SIZE_GROUP_NAMES = ["사이즈-Hot", "사이즈-Ice"] as const;
export const STORE_SIZE_PROFILES = ["direct_oz", "franchise_ml"] as const;
export type StoreSizeProfile = (typeof STORE_SIZE_PROFILES)[number];
export const DEFAULT_STORE_SIZE_PROFILE: StoreSizeProfile = "franchise_ml";

export type Temperature = "hot" | "iced";
export type TemperatureSetting = "both" | "hot_only" | "iced_only";
export type SizeCategory = "coffee" | "non_coffee";
export type MenuBadge = "SOLD_OUT" | "POPULAR" | "NEW";

type Row = Record<string, unknown>;

export interface StoreMenuStatusRow {
  store_id?: string | null;
  is_sold_out?: boolean | null;
  stock_quantity?: number | null;
  sales_status?: string | null;
  channel_exposure?: unknown;
  prep_minutes?: number | null;
  is_slow?: boolean | null;
  allow_dine_in?: boolean | null;
  allow_takeout?: boolean | null;
  is_popular_override?: boolean | null;
  is_new_override?: boolean | null;
}

export interface StoredOptionChoice {
  id: string;
  name: string;
  name_en?: string | null;
  name_zh?: string | null;
  name_ja?: string | null;
  price?: unknown;
  image?: string | null;
  profiles?: unknown;
}

export interface StoredOptionGroup {
  id: string;
  name: string;
  name_en?: string | null;
  name_zh?: string | null;
  name_ja?: string | null;
  type?: string | null;
  required?: boolean | null;
  display_type?: string | null;
  choices?: StoredOptionChoice[] | null;
}

export interface MenuWithStatus {
  id: string;
  category_id: string | null;
  name: string;
  name_en?: string | null;
  name_zh?: string | null;
  name_ja?: string | null;
  description?: string | null;
  description_en?: string | null;
  description_zh?: string | null;
  description_ja?: string | null;
  price: number;
  image?: string | null;
  image_hot?: string | null;
  image_iced?: string | null;
  nutrition_info?: unknown;
  is_popular?: boolean | null;
  is_new?: boolean | null;
  sort_order?: number | null;
  temperature_setting?: string | null;
  size_category?: string | null;
  options: StoredOptionGroup[];
  category_ids: string[];
  effective_sold_out: boolean;
  effective_sales_status: string;
  effective_channel_exposure: string[];
  effective_prep_minutes: number | null;
  effective_is_slow: boolean;
  effective_allow_dine_in: boolean;
  effective_allow_takeout: boolean;
  effective_is_popular: boolean;
  effective_is_new: boolean;
}

export interface OptionGroupChoiceRow {
  id: string;
  name: string;
  name_en: string | null;
  name_zh: string | null;
  name_ja: string | null;
  price: number;
  image: string | null;
  profiles: string[] | null;
}

export interface OptionGroupRow {
  id: string;
  name: string;
  name_en: string | null;
  name_zh: string | null;
  name_ja: string | null;
  type: "single" | "multiple";
  required: boolean;
  sort_order: number;
  choices: OptionGroupChoiceRow[];
}

export interface KioskMenuCategory {
  id: string;
  name: string;
  name_en: string | null;
  name_zh: string | null;
  name_ja: string | null;
  icon: string;
  is_drink: boolean;
}

export interface KioskMenuOptionChoice {
  id: string;
  name: string;
  name_en: string | null;
  name_zh: string | null;
  name_ja: string | null;
  price: number;
  isSoldOut: boolean;
  profiles: string[] | null;
  image?: string;
}

export interface KioskMenuOptionGroup {
  id: string;
  name: string;
  name_en: string | null;
  name_zh: string | null;
  name_ja: string | null;
  type: "radio" | "checkbox";
  required: boolean;
  display_type?: "default" | "extra";
  choices: KioskMenuOptionChoice[];
}

export interface KioskMenuItem {
  id: string;
  categoryId: string | null;
  categoryIds: string[];
  name: string;
  name_en: string | null;
  name_zh: string | null;
  name_ja: string | null;
  description: string;
  description_en: string | null;
  description_zh: string | null;
  description_ja: string | null;
  price: number;
  image: string;
  imageHot: string;
  imageIced: string;
  badge?: MenuBadge;
  isSlow: boolean;
  prepMinutes: number | null;
  allowDineIn: boolean;
  allowTakeout: boolean;
  optionGroups: KioskMenuOptionGroup[];
  temperatureSetting: TemperatureSetting;
  sizeCategory: SizeCategory;
}

export interface OptionPriceLookup {
  global: Map<string, number>;
  byMenu: Map<string, Map<string, number>>;
}

/** Exposed choices of one menu: group id → the choice ids shown. */
export type ExposedChoices = Record<string, string[]>;

const isText = (v: unknown): v is string => typeof v === "string";
const textOrNull = (v: unknown): string | null => (isText(v) ? v : null);
const textOrEmpty = (v: unknown): string => (isText(v) ? v : "");

// ---------------------------------------------------------------------------
// Keys

export const buildOptionPriceKey = (groupId: string, choiceId: string) => `${groupId}:${choiceId}`;
export const buildOptionChoiceOverrideKey = (groupId: string, choiceId: string) =>
  `${groupId}::${choiceId}`;

// ---------------------------------------------------------------------------
// Names with a meaning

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

// ---------------------------------------------------------------------------
// Temperatures

/** The temperature a choice of the temperature group stands for. */
export function choiceTemperature(name: unknown): Temperature {
  return detectTemperature(name) === "iced" ? "iced" : "hot";
}

export interface TemperatureColours {
  color: string;
  background: string;
  border: string;
}

export function styleForTemperature(temperature: unknown): TemperatureColours {
  return temperature === "hot"
    ? { color: "#dc2626", background: "#fef2f2", border: "#fecaca" }
    : { color: "#2563eb", background: "#eff6ff", border: "#bfdbfe" };
}

export function temperatureBadgeStyle(name: unknown): TemperatureColours | null {
  const t = detectTemperature(name);
  return t ? styleForTemperature(t) : null;
}

export function availableTemperatures(setting: unknown): Temperature[] {
  if (setting === "both") return ["hot", "iced"];
  if (setting === "iced_only") return ["iced"];
  if (setting === "hot_only") return ["hot"];
  return [];
}

// ---------------------------------------------------------------------------
// Localised text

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

// ---------------------------------------------------------------------------
// Prices and ids

const INT_MIN = -2147483648;
const INT_MAX = 2147483647;
const DECIMAL_TEXT = /^([+-]?)([0-9]+)(?:[.]([0-9]+))?$/;

function roundHalfAwayFromZero(n: number): number {
  const r = Math.sign(n) * Math.round(Math.abs(n));
  return r === 0 ? 0 : r;
}

/** A whole-won price from a number or a decimal text, or null when it is none. */
export function normalizeSnapshotPrice(value: unknown): number | null {
  if (typeof value === "number") {
    if (!Number.isFinite(value)) return null;
    const r = roundHalfAwayFromZero(value);
    return r < INT_MIN || r > INT_MAX ? null : r;
  }
  if (!isText(value)) return null;
  const m = DECIMAL_TEXT.exec(value);
  if (!m) return null;
  const [, sign, intDigits, fraction] = m;
  let digits = intDigits.replace(/^0+(?=\d)/, "");
  if (fraction && fraction.charCodeAt(0) >= "5".charCodeAt(0)) digits = incrementDecimal(digits);
  const limit = sign === "-" ? "2147483648" : "2147483647";
  if (digits.length > limit.length || (digits.length === limit.length && digits > limit))
    return null;
  const n = Number(digits);
  if (n === 0) return 0;
  return sign === "-" ? -n : n;
}

function incrementDecimal(digits: string): string {
  const out = digits.split("");
  let i = out.length - 1;
  while (i >= 0) {
    if (out[i] === "9") {
      out[i] = "0";
      i -= 1;
    } else {
      out[i] = String.fromCharCode(out[i].charCodeAt(0) + 1);
      return out.join("");
    }
  }
  return "1" + out.join("");
}

/** Whole won for any price the back end gives; a price that is no number counts as 0. */
export function toWholeWon(value: unknown): number {
  return normalizeSnapshotPrice(value) ?? 0;
}

export function normalizeUuid(text: string): string {
  if (!isText(text)) return text;
  let body = text;
  const opens = body.startsWith("{");
  const closes = body.endsWith("}");
  if (opens || closes) {
    if (!(opens && closes) || body.length < 2) return text;
    body = body.slice(1, -1);
  }
  const parts = body.split("-");
  if (parts.some((p) => p.length === 0 || p.length % 4 !== 0 || !/^[0-9a-fA-F]+$/.test(p)))
    return text;
  const hex = parts.join("");
  if (hex.length !== 32) return text;
  const h = hex.toLowerCase();
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export function resolveBoardOptionPrice(
  lookup: OptionPriceLookup,
  menuId: string,
  groupId: string,
  choiceId: string,
): number | undefined {
  const key = buildOptionPriceKey(groupId, choiceId);
  const own = lookup.byMenu.get(menuId);
  if (own && own.has(key)) return own.get(key);
  return lookup.global.get(key);
}

export function resolveChoicePrice(args: {
  isCurrentMasterGroup: boolean;
  storePrice: unknown;
  snapshotPrice: unknown;
}): number | null {
  const { isCurrentMasterGroup, storePrice, snapshotPrice } = args;
  if (
    isCurrentMasterGroup !== false &&
    typeof storePrice === "number" &&
    Number.isFinite(storePrice)
  )
    return roundHalfAwayFromZero(storePrice);
  return normalizeSnapshotPrice(snapshotPrice);
}

// ---------------------------------------------------------------------------
// Row normalisation

export function collectCategoryIds(row: Row): string[] {
  const out: string[] = [];
  const add = (v: unknown) => {
    if (isText(v) && v !== "" && !out.includes(v)) out.push(v);
  };
  add(row.category_id);
  const mappings = row.menu_category_mappings;
  if (Array.isArray(mappings))
    for (const m of mappings) if (m && typeof m === "object") add((m as Row).category_id);
  return out;
}

export function resolveEffectiveMenuStatus(
  menu: Row,
  status: StoreMenuStatusRow | null | undefined,
): Pick<
  MenuWithStatus,
  | "effective_sold_out"
  | "effective_sales_status"
  | "effective_channel_exposure"
  | "effective_prep_minutes"
  | "effective_is_slow"
  | "effective_allow_dine_in"
  | "effective_allow_takeout"
  | "effective_is_popular"
  | "effective_is_new"
> {
  if (!status) {
    return {
      effective_sold_out: false,
      effective_sales_status: "on_sale",
      effective_channel_exposure: [...ALL_MENU_CHANNELS],
      effective_prep_minutes: null,
      effective_is_slow: false,
      effective_allow_dine_in: true,
      effective_allow_takeout: true,
      effective_is_popular: menu.is_popular === true,
      effective_is_new: menu.is_new === true,
    };
  }
  const exposure = status.channel_exposure;
  const prep =
    typeof status.prep_minutes === "number"
      ? status.prep_minutes
      : status.is_slow === true
        ? 10
        : null;
  return {
    effective_sold_out: status.is_sold_out === true || status.stock_quantity === 0,
    effective_sales_status: isText(status.sales_status) ? status.sales_status : "on_sale",
    effective_channel_exposure:
      Array.isArray(exposure) && exposure.length > 0
        ? exposure.filter(isText)
        : [...ALL_MENU_CHANNELS],
    effective_prep_minutes: prep,
    effective_is_slow: prep !== null,
    effective_allow_dine_in: status.allow_dine_in !== false,
    effective_allow_takeout: status.allow_takeout !== false,
    effective_is_popular:
      typeof status.is_popular_override === "boolean"
        ? status.is_popular_override
        : menu.is_popular === true,
    effective_is_new:
      typeof status.is_new_override === "boolean" ? status.is_new_override : menu.is_new === true,
  };
}

/** A menu row with its embedded rows, merged with the store's status row. */
export function toMenuWithStatus(row: Row, storeId: string): MenuWithStatus {
  const statusRows = Array.isArray(row.store_menu_status) ? (row.store_menu_status as Row[]) : [];
  const status = statusRows.find((s) => s && s.store_id === storeId) as
    StoreMenuStatusRow | undefined;
  return {
    ...(row as unknown as MenuWithStatus),
    options: Array.isArray(row.options) ? (row.options as StoredOptionGroup[]) : [],
    category_ids: collectCategoryIds(row),
    ...resolveEffectiveMenuStatus(row, status ?? null),
  };
}

export function normalizeOptionGroupRow(row: Row): OptionGroupRow | null {
  if (!isText(row.id) || !isText(row.name)) return null;
  const choices: OptionGroupChoiceRow[] = [];
  if (Array.isArray(row.choices)) {
    for (const c of row.choices) {
      if (!c || typeof c !== "object") continue;
      const cr = c as Row;
      if (!isText(cr.id) || !isText(cr.name)) continue;
      choices.push({
        id: cr.id,
        name: cr.name,
        name_en: textOrNull(cr.name_en),
        name_zh: textOrNull(cr.name_zh),
        name_ja: textOrNull(cr.name_ja),
        price: typeof cr.price === "number" ? cr.price : 0,
        image: textOrNull(cr.image),
        profiles: Array.isArray(cr.profiles) ? cr.profiles.filter(isText) : null,
      });
    }
  }
  return {
    id: row.id,
    name: row.name,
    name_en: textOrNull(row.name_en),
    name_zh: textOrNull(row.name_zh),
    name_ja: textOrNull(row.name_ja),
    type: row.type === "multiple" ? "multiple" : "single",
    required: row.required === true,
    sort_order: typeof row.sort_order === "number" ? row.sort_order : 0,
    choices,
  };
}

export function toKioskMenuCategory(row: Row): KioskMenuCategory {
  return {
    id: row.id as string,
    name: row.name as string,
    name_en: textOrNull(row.name_en),
    name_zh: textOrNull(row.name_zh),
    name_ja: textOrNull(row.name_ja),
    icon: textOrEmpty(row.icon),
    is_drink: row.is_drink === undefined || row.is_drink === null ? true : row.is_drink === true,
  };
}

// ---------------------------------------------------------------------------
// Choices and groups

// Stored choices and master choices share this shape.
type ChoiceLike = StoredOptionChoice;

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

function toChoice(c: ChoiceLike, price: number, soldOut: boolean): KioskMenuOptionChoice {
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

function groupClass(name: string): number {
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

// ---------------------------------------------------------------------------
// The item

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
  const firstBadge: MenuBadge | undefined = sold
    ? "SOLD_OUT"
    : row.effective_is_popular
      ? "POPULAR"
      : row.effective_is_new
        ? "NEW"
        : undefined;

  const allGroups: KioskMenuOptionGroup[] = [];
  const orderabilityGroups: KioskMenuOptionGroup[] = [];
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
    let choices: KioskMenuOptionChoice[] = [];
    for (const c of candidates) {
      const price = resolveChoicePrice({
        isCurrentMasterGroup: current,
        storePrice: resolveBoardOptionPrice(optionPrices, row.id, gid, c.id),
        snapshotPrice: c.price,
      });
      if (price === null) continue;
      choices.push(
        toChoice(c, price, soldOutChoiceKeys.has(buildOptionChoiceOverrideKey(gid, c.id))),
      );
    }
    if (isSizeGroupName(g.name)) choices = filterChoicesByProfile(choices, sizeProfile);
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
    if (!isOptionGroupExplicitlyDisabled(exposedChoices, storedId)) orderabilityGroups.push(group);
    if (choices.length > 0) allGroups.push(group);
  }

  const added: KioskMenuOptionGroup[] = [];
  if (exposedChoices && masterGroups.size > 0) {
    for (const [key, list] of Object.entries(exposedChoices)) {
      if (allGroups.some((g) => g.id === key)) continue;
      const m = masterGroups.get(normalizeUuid(key));
      if (!m || !Array.isArray(list) || list.length === 0) continue;
      const allowed = new Set(list);
      let choices: KioskMenuOptionChoice[] = [];
      for (const c of m.choices) {
        if (!allowed.has(c.id)) continue;
        const price = resolveChoicePrice({
          isCurrentMasterGroup: true,
          storePrice: resolveBoardOptionPrice(optionPrices, row.id, m.id, c.id),
          snapshotPrice: c.price,
        });
        if (price === null) continue;
        choices.push(
          toChoice(c, price, soldOutChoiceKeys.has(buildOptionChoiceOverrideKey(m.id, c.id))),
        );
      }
      if (isSizeGroupName(m.name)) choices = filterChoicesByProfile(choices, sizeProfile);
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
  }

  const optionGroups = [...allGroups, ...added]
    .map((g, i) => ({ g, i }))
    .sort((a, b) => groupClass(a.g.name) - groupClass(b.g.name) || a.i - b.i)
    .map(({ g }) => g);

  const temperatureGroup = optionGroups.find((g) => isTemperatureGroupName(g.name));
  const temperatureSetting = temperatureGroup
    ? temperatureSettingOfGroup(temperatureGroup)
    : menuSetting;

  const available = [...orderabilityGroups, ...added].map((g) => ({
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
  const badge = sold || !orderable ? "SOLD_OUT" : firstBadge;
  if (badge) item.badge = badge;
  return item;
}
