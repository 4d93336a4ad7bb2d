// The back end's menu, status, option-group and category rows, checked and
// normalised into the kiosk's records.

import {
  ALL_MENU_CHANNELS,
  type KioskMenuCategory,
  type MenuWithStatus,
  type OptionGroupChoiceRow,
  type OptionGroupRow,
  type StoreMenuStatusRow,
  type StoredOptionGroup,
} from "./records";
import { isText, textOrEmpty, textOrNull, type Row } from "./text";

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
