// One load of the store's menu: the back-end reads in their order, then the
// conversion into the kiosk's records. Staleness and fallbacks belong to the
// caller (useMenuData); this function only answers or throws.

import type { SupabaseClient } from "@supabase/supabase-js";
import {
  dropMalformedChoices,
  resolveStoreSizeProfile,
  toKioskMenuCategory,
  toKioskMenuItem,
  buildOptionChoiceOverrideKey,
  type KioskMenuCategory,
  type KioskMenuItem,
} from "./menuRecords";

type Client = Pick<SupabaseClient, "from">;
type Row = Record<string, unknown>;

export const NO_STORE_MESSAGE = "매장 연결이 완료되기 전에는 메뉴를 불러올 수 없습니다.";

export interface MenuData {
  categories: KioskMenuCategory[];
  menus: KioskMenuItem[];
  menuCategoryOrder: Record<string, string[]>;
}

export function readCategoryOrder(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/**
 * The entries whose id `order` names come first, in its order; all others
 * follow in their earlier order (a stable sort, absent ids last).
 */
export function sortListedFirst<T extends { id: string }>(items: T[], order: string[]): T[] {
  if (order.length === 0) return items;
  const pos = (id: string) => {
    const i = order.indexOf(id);
    return i < 0 ? Number.MAX_SAFE_INTEGER : i;
  };
  return items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => pos(a.item.id) - pos(b.item.id) || a.i - b.i)
    .map(({ item }) => item);
}

/** Categories named in the store's kiosk order first, in its order. */
export const sortCategoriesByKioskOrder = sortListedFirst;

function forKiosk(channel: unknown): boolean {
  if (channel === null || channel === undefined || channel === "") return true;
  if (Array.isArray(channel)) return channel.length === 0 || channel.includes("kiosk");
  if (typeof channel === "string") return channel.split(/[,\s]+/).includes("kiosk");
  return false;
}

/** The store row's kiosk category order alone; an error reads as an empty order. */
export async function readKioskCategoryOrder(client: Client, storeId: string): Promise<string[]> {
  const { data, error } = await client
    .from("stores")
    .select("kiosk_category_order")
    .eq("id", storeId)
    .maybeSingle();
  if (error || !data) return [];
  return readCategoryOrder((data as Row).kiosk_category_order);
}

export type MenuAccess = typeof import("./menuAccess");

export async function loadMenuFromBackend(
  client: Client,
  storeId: string | null,
  access: MenuAccess,
  onCategories?: (categories: KioskMenuCategory[]) => boolean,
): Promise<MenuData> {
  if (!storeId) throw new Error(NO_STORE_MESSAGE);
  const masterList = await access.fetchAllOptionGroups(client);
  const masterGroups = new Map(masterList.map((g) => [g.id, g]));
  const categoriesRead = access.fetchMenuCategories(client);
  // Keep the early read from being reported as unhandled while the others run.
  categoriesRead.catch(() => undefined);

  const store = await client
    .from("stores")
    .select("size_profile,kiosk_category_order")
    .eq("id", storeId)
    .single();
  if (store.error) throw new Error(`[stores] failed: ${store.error.message}`);
  const storeRow = (store.data ?? {}) as Row;
  const sizeProfile = resolveStoreSizeProfile(storeRow.size_profile);
  const categoryOrder = readCategoryOrder(storeRow.kiosk_category_order);

  const [salePrices, optionPrices, exposed, menuCategoryOrder] = await Promise.all([
    access.fetchStoreMenuPriceMap(client, storeId),
    access.fetchStoreOptionPriceMap(client, storeId),
    access.fetchStoreExposedChoicesMap(client, storeId),
    access.fetchStoreMenuCategoryOrderMap(client, storeId, "kiosk"),
  ]);

  const statuses = await access.fetchStoreOptionChoiceStatuses(client, storeId);
  if (statuses.error)
    throw new Error(`[fetchStoreOptionChoiceStatuses] failed: ${statuses.error.message}`);
  const soldOut = new Set<string>();
  for (const row of statuses.data ?? []) {
    if (row.is_sold_out !== true && row.stock_quantity !== 0) continue;
    const groupId = access.resolveOptionChoiceStatusGroupId(row, masterList);
    if (groupId && typeof row.choice_id === "string")
      soldOut.add(buildOptionChoiceOverrideKey(groupId, row.choice_id));
  }

  const menus = await access.fetchMenusWithStoreStatus(client, storeId);
  const categoriesResult = await categoriesRead;
  if (menus.error) throw new Error(`[fetchMenusWithStoreStatus] failed: ${menus.error.message}`);
  if (categoriesResult.error)
    throw new Error(`[fetchMenuCategories] failed: ${categoriesResult.error.message}`);

  const categories = sortCategoriesByKioskOrder(
    (categoriesResult.data ?? []).filter((r) => forKiosk(r.channel)).map(toKioskMenuCategory),
    categoryOrder,
  );
  if (onCategories && !onCategories(categories))
    return { categories, menus: [], menuCategoryOrder: {} };
  const kept = new Set(categories.map((c) => c.id));

  const items: KioskMenuItem[] = [];
  let malformed = 0;
  for (const stored of menus.data ?? []) {
    const { groups: options, dropped } = dropMalformedChoices(stored.options);
    malformed += dropped;
    const row = dropped > 0 ? { ...stored, options } : stored;
    if (row.effective_sales_status === "hidden" || row.effective_sales_status === "discontinued")
      continue;
    if (!row.effective_channel_exposure.includes("kiosk")) continue;
    const named = [row.category_id, ...row.category_ids].filter((c): c is string => !!c);
    if (named.length > 0 && !named.some((c) => kept.has(c))) continue;
    const price = salePrices.get(row.id) ?? row.price;
    items.push(
      toKioskMenuItem(
        { ...row, price },
        { global: optionPrices, byMenu: new Map() },
        sizeProfile,
        soldOut,
        exposed.get(row.id) ?? null,
        masterGroups,
      ),
    );
  }
  reportMalformedChoices(malformed, "back end");
  return { categories, menus: items, menuCategoryOrder };
}

/** One line per menu read, however many choices it left out. */
export function reportMalformedChoices(count: number, source: string): void {
  if (count > 0)
    console.warn(`[menu] ${count} option choices without an id or a name left out (${source})`);
}
