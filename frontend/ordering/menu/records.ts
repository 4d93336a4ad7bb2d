// The kiosk's menu records: what the back end's rows become, and the names and
// profiles they are read with.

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
