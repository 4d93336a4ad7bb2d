// Per-store copies of the converted menu and the takeout prices in local storage,
// so that the menu shows at once and survives a network failure. An entry that
// does not parse or is older than seven days reads as absent and stays stored.

import { reportMalformedChoices } from "./menuLoader";
import { dropMalformedChoices, type KioskMenuCategory, type KioskMenuItem } from "./menuRecords";

export const MENU_CACHE_PREFIX = "kiosk_menu_cache_store_v4_";
export const TAKEOUT_CACHE_PREFIX = "kiosk_takeout_pricing_v3_";
export const CACHE_MAX_AGE_MS = 604_800_000;

export interface MenuCacheEntry {
  cachedAt: number;
  categories: KioskMenuCategory[];
  menus: KioskMenuItem[];
  menuCategoryOrder: Record<string, string[]>;
}

export interface TakeoutPricingCacheEntry {
  cachedAt: number;
  entries: Record<string, number>;
}

function readJson(key: string): unknown {
  try {
    const raw = window.localStorage.getItem(key);
    return raw === null ? null : JSON.parse(raw);
  } catch {
    return null;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // A full or unavailable storage only costs the next start its head start.
  }
}

function fresh(cachedAt: unknown, now: number): cachedAt is number {
  return typeof cachedAt === "number" && cachedAt !== 0 && now - cachedAt <= CACHE_MAX_AGE_MS;
}

export function readMenuCache(storeId: string, now = Date.now()): MenuCacheEntry | null {
  const v = readJson(MENU_CACHE_PREFIX + storeId) as Partial<MenuCacheEntry> | null;
  if (!v || typeof v !== "object" || !fresh(v.cachedAt, now)) return null;
  if (!Array.isArray(v.categories) || !Array.isArray(v.menus)) return null;
  const order =
    v.menuCategoryOrder && typeof v.menuCategoryOrder === "object" ? v.menuCategoryOrder : {};
  // A copy stored by an older build may still hold choices without a name.
  let malformed = 0;
  const menus = v.menus.map((menu: KioskMenuItem) => {
    if (!menu || !Array.isArray(menu.optionGroups)) return menu;
    const { groups, dropped } = dropMalformedChoices(menu.optionGroups);
    malformed += dropped;
    return dropped > 0 ? { ...menu, optionGroups: groups } : menu;
  });
  reportMalformedChoices(malformed, "cache");
  return {
    cachedAt: v.cachedAt,
    categories: v.categories,
    menus,
    menuCategoryOrder: order,
  };
}

export function writeMenuCache(
  storeId: string,
  data: Omit<MenuCacheEntry, "cachedAt">,
  now = Date.now(),
): void {
  writeJson(MENU_CACHE_PREFIX + storeId, { cachedAt: now, ...data });
}

export function readTakeoutCache(
  storeId: string,
  now = Date.now(),
): TakeoutPricingCacheEntry | null {
  const v = readJson(TAKEOUT_CACHE_PREFIX + storeId) as Partial<TakeoutPricingCacheEntry> | null;
  if (!v || typeof v !== "object" || !fresh(v.cachedAt, now)) return null;
  if (!v.entries || typeof v.entries !== "object") return null;
  return { cachedAt: v.cachedAt, entries: v.entries };
}

export function writeTakeoutCache(
  storeId: string,
  entries: Map<string, number>,
  now = Date.now(),
): void {
  writeJson(TAKEOUT_CACHE_PREFIX + storeId, {
    cachedAt: now,
    entries: Object.fromEntries(entries),
  });
}
