// Menu reads against the hosted back end, shared by the chain's front ends.
// Every operation takes the back-end client first. Map-returning reads keep only
// rows whose id columns are texts and whose price column is a number.

import type { SupabaseClient } from "@supabase/supabase-js";
import {
  normalizeOptionGroupRow,
  toMenuWithStatus,
  buildOptionPriceKey,
  type ExposedChoices,
  type MenuWithStatus,
  type OptionGroupRow,
} from "./menuRecords";
import { isPostgresUuid } from "../shell/uuid";

type Client = Pick<SupabaseClient, "from">;
type Row = Record<string, unknown>;

export interface BackendError {
  code?: string;
  message?: string;
  details?: string;
  hint?: string;
}

export interface ReadOptions {
  throwOnError?: boolean;
}

export interface Result<T> {
  data: T | null;
  error: BackendError | null;
}

const isText = (v: unknown): v is string => typeof v === "string";
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// Store ids end up inside filter expressions; only a UUID may go there.
function requireStoreId(storeId: string, label: string): string {
  if (!isPostgresUuid(storeId)) throw new Error(`${label} failed: store id is not a UUID`);
  return storeId;
}

/** Raises a back-end error as "{label} failed: {message}", or warns and answers `fallback`. */
function reportFetchError<T>(
  label: string,
  error: unknown,
  options: ReadOptions | undefined,
  fallback: T,
): T {
  if (options?.throwOnError === false) {
    console.warn(`${label} failed:`, error);
    return fallback;
  }
  if (error instanceof Error) throw error;
  const message = (error as BackendError | null)?.message ?? String(error);
  throw new Error(`${label} failed: ${message}`);
}

export { fetchMenuCategories } from "./menuCategories";

const MENU_COLUMNS =
  "id,category_id,name,name_en,name_zh,name_ja,description,description_en,description_zh,description_ja," +
  "price,image,image_hot,image_iced,options,nutrition_info,is_popular,is_new,sort_order,temperature_setting,size_category";
const STATUS_COLUMNS_OLD =
  "store_id,is_sold_out,stock_quantity,sales_status,channel_exposure,is_slow,is_popular_override,is_new_override";
const STATUS_COLUMNS = `${STATUS_COLUMNS_OLD},prep_minutes,allow_dine_in,allow_takeout`;

export function isMissingStatusColumnError(error: BackendError | null | undefined): boolean {
  if (!error) return false;
  const code = String(error.code ?? "").toUpperCase();
  if (code !== "42703" && code !== "PGRST204") return false;
  const text = [error.message, error.details, error.hint].filter(Boolean).join(" ").toLowerCase();
  return ["prep_minutes", "allow_dine_in", "allow_takeout"].some((c) => text.includes(c));
}

async function readMenus(client: Client, storeId: string, statusColumns: string) {
  return client
    .from("menus")
    .select(
      `${MENU_COLUMNS},store_menu_status(${statusColumns}),menu_category_mappings(category_id)`,
    )
    .or(`store_id.eq.${storeId},store_id.is.null`)
    .eq("store_menu_status.store_id", storeId)
    .order("sort_order", { ascending: true })
    .order("created_at", { ascending: true })
    .order("id", { ascending: true });
}

export async function fetchMenusWithStoreStatus(
  client: Client,
  storeId: string,
): Promise<Result<MenuWithStatus[]>> {
  const id = requireStoreId(storeId, "[fetchMenusWithStoreStatus]");
  let { data, error } = await readMenus(client, id, STATUS_COLUMNS);
  if (error && isMissingStatusColumnError(error)) {
    ({ data, error } = await readMenus(client, id, STATUS_COLUMNS_OLD));
  }
  if (error) return { data: null, error };
  const rows = Array.isArray(data) ? (data as unknown as Row[]) : [];
  return { data: rows.map((r) => toMenuWithStatus(r, id)), error: null };
}

export async function fetchAllOptionGroups(
  client: Client,
  options?: ReadOptions,
): Promise<OptionGroupRow[]> {
  const { data, error } = await client
    .from("option_groups")
    .select("id,name,name_en,name_zh,name_ja,type,required,sort_order,choices")
    .order("sort_order", { ascending: true });
  if (error) return reportFetchError("[fetchAllOptionGroups]", error, options, []);
  return ((data as Row[] | null) ?? [])
    .map(normalizeOptionGroupRow)
    .filter((g): g is OptionGroupRow => g !== null);
}

async function readStoreRows(client: Client, table: string, columns: string, storeId: string) {
  return client.from(table).select(columns).eq("store_id", storeId);
}

export async function fetchStoreMenuPriceMap(
  client: Client,
  storeId: string,
  options?: ReadOptions,
): Promise<Map<string, number>> {
  const label = "[fetchStoreMenuPriceMap]";
  const { data, error } = await readStoreRows(
    client,
    "store_menu_prices",
    "menu_id,sale_price",
    requireStoreId(storeId, label),
  );
  if (error) return reportFetchError(label, error, options, new Map());
  const out = new Map<string, number>();
  for (const r of (data as unknown as Row[] | null) ?? [])
    if (isText(r.menu_id) && isNumber(r.sale_price)) out.set(r.menu_id, r.sale_price);
  return out;
}

export async function fetchStoreOptionPriceMap(
  client: Client,
  storeId: string,
  options?: ReadOptions,
): Promise<Map<string, number>> {
  const label = "[fetchStoreOptionPriceMap]";
  const { data, error } = await readStoreRows(
    client,
    "store_option_choice_prices",
    "option_group_id,choice_id,price",
    requireStoreId(storeId, label),
  );
  if (error) return reportFetchError(label, error, options, new Map());
  const out = new Map<string, number>();
  for (const r of (data as unknown as Row[] | null) ?? [])
    if (isText(r.option_group_id) && isText(r.choice_id) && isNumber(r.price))
      out.set(buildOptionPriceKey(r.option_group_id, r.choice_id), r.price);
  return out;
}

export async function fetchStoreExposedChoicesMap(
  client: Client,
  storeId: string,
  options?: ReadOptions,
): Promise<Map<string, ExposedChoices>> {
  const label = "[fetchStoreExposedChoicesMap]";
  const { data, error } = await readStoreRows(
    client,
    "store_menu_prices",
    "menu_id,exposed_choices",
    requireStoreId(storeId, label),
  );
  if (error) return reportFetchError(label, error, options, new Map());
  const out = new Map<string, ExposedChoices>();
  for (const r of (data as unknown as Row[] | null) ?? []) {
    const value = r.exposed_choices;
    if (!isText(r.menu_id) || !value || typeof value !== "object" || Array.isArray(value)) continue;
    const choices: ExposedChoices = {};
    for (const [groupId, list] of Object.entries(value as Row))
      if (Array.isArray(list) && list.every(isText)) choices[groupId] = list;
    out.set(r.menu_id, choices);
  }
  return out;
}

export async function fetchStoreMenuCategoryOrderMap(
  client: Client,
  storeId: string,
  channel: string,
): Promise<Record<string, string[]>> {
  try {
    const { data, error } = await client
      .from("store_menu_category_orders")
      .select("category_id,menu_id,sort_order,channel")
      .eq("store_id", requireStoreId(storeId, "[fetchStoreMenuCategoryOrderMap]"))
      .eq("channel", channel)
      .order("category_id", { ascending: true })
      .order("sort_order", { ascending: true })
      .order("menu_id", { ascending: true });
    if (error) throw error;
    const out: Record<string, string[]> = {};
    for (const r of (data as Row[] | null) ?? []) {
      if (!isText(r.category_id) || !isText(r.menu_id)) continue;
      (out[r.category_id] ??= []).push(r.menu_id);
    }
    return out;
  } catch (e) {
    console.warn("[fetchStoreMenuCategoryOrderMap] failed:", e);
    return {};
  }
}

export async function fetchStoreOptionChoiceStatuses(
  client: Client,
  storeId: string,
): Promise<Result<Row[]>> {
  const { data, error } = await client
    .from("store_option_choice_status")
    .select("*")
    .eq("store_id", requireStoreId(storeId, "[fetchStoreOptionChoiceStatuses]"))
    .order("group_key", { ascending: true })
    .order("choice_id", { ascending: true });
  return { data: (data as Row[] | null) ?? null, error: error ?? null };
}

export async function fetchStoreTakeoutPriceMap(
  client: Client,
  storeId: string,
  options?: ReadOptions,
): Promise<Map<string, number>> {
  const label = "[fetchStoreTakeoutPriceMap]";
  const { data, error } = await readStoreRows(
    client,
    "store_menu_takeout_prices",
    "menu_id,takeout_price",
    requireStoreId(storeId, label),
  );
  if (error) return reportFetchError(label, error, options, new Map());
  const out = new Map<string, number>();
  for (const r of (data as unknown as Row[] | null) ?? [])
    if (isText(r.menu_id) && isNumber(r.takeout_price)) out.set(r.menu_id, r.takeout_price);
  return out;
}

export const fetchEffectiveStoreTakeoutPriceMap = fetchStoreTakeoutPriceMap;

/** The group of a choice status row: its own group id, else the one master group that fits. */
export function resolveOptionChoiceStatusGroupId(
  row: Row,
  masterGroups: OptionGroupRow[],
): string | null {
  if (isText(row.option_group_id) && row.option_group_id !== "") return row.option_group_id;
  const fits = masterGroups.filter(
    (g) => g.name === row.group_key && g.choices.some((c) => c.id === row.choice_id),
  );
  return fits.length === 1 ? fits[0].id : null;
}
