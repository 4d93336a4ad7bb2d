// The store manager's sold-out and display control of menu items: the rows the
// panel lists, the filters and pages over them, and the change one button
// sends. Changes go to the hosted back end under the operator proof of a PIN
// check; without a back end they are local overrides over the sample menu.

import type { SupabaseClient } from "@supabase/supabase-js";
import { withLegacyRpcFallback } from "../shell/backendClient";
import { errorText } from "../shell/errorText";
import { readAdminMenuOverrides, saveAdminMenuOverride } from "../shared/adminMenuOverrides";
import { loadSampleMenu } from "../shared/sampleMenu";
import { isPostgresUuid } from "../shell/uuid";
import { ADMIN_ERRORS, isOperatorSessionLive, type AdminContext } from "./adminSession";

export interface AdminMenuRow {
  id: string;
  name: string;
  price: number | null;
  image: string;
  categoryName: string;
  isSoldOut: boolean;
  isKioskHidden: boolean;
}

export type MenuStatusAction = "soldout" | "release_soldout" | "hidden" | "release_hidden";
export type MenuStatusFilter = "all" | "available" | "sold_out" | "hidden";

export interface MenuStatusPatch {
  is_sold_out: boolean;
  channel_exposure: string[];
}

export const MENU_CHANNELS = ["app", "kiosk", "pos", "table"] as const;
export const ADMIN_MENU_PAGE_SIZE = 8;
export const MOCK_STORE_KEY = "mock-store";

export const MENU_STATUS_ERRORS = {
  loadFailed: "메뉴 상태를 불러오지 못했습니다.",
  invalidMenu: "유효하지 않은 메뉴가 표시되었습니다. 목록을 새로 불러온 뒤 다시 시도해 주세요.",
  readFailed: "기존 매장 상태를 확인하지 못했습니다.",
  saveFailed: "상태 저장에 실패했습니다.",
} as const;

type Row = Record<string, unknown>;
type Client = Pick<SupabaseClient, "from" | "rpc">;

export class MenuStatusError extends Error {
  /** Whether the list must be emptied, so that no stale row can be changed. */
  constructor(
    message: string,
    readonly emptiesList = false,
  ) {
    super(message);
  }
}

/**
 * Hidden from the kiosk: a sales status (default "on_sale") other than
 * "on_sale" or "paused", or a non-empty exposure list without "kiosk".
 */
export function isHiddenFromKiosk(salesStatus: unknown, exposure: unknown): boolean {
  const status = typeof salesStatus === "string" && salesStatus !== "" ? salesStatus : "on_sale";
  if (status !== "on_sale" && status !== "paused") return true;
  return Array.isArray(exposure) && exposure.length > 0 && !exposure.includes("kiosk");
}

export function formatAdminPrice(price: number | null): string {
  return price === null ? "가격 미설정" : `${price.toLocaleString("ko-KR")}원`;
}

/** The row's two flags after a press: the pressed one set, the other as shown. */
export function pressedFlags(row: AdminMenuRow, action: MenuStatusAction) {
  return {
    isSoldOut: action === "soldout" ? true : action === "release_soldout" ? false : row.isSoldOut,
    isKioskHidden:
      action === "hidden" ? true : action === "release_hidden" ? false : row.isKioskHidden,
  };
}

/** The exposure list to write: only a display change touches "kiosk". */
export function nextExposure(current: unknown, action: MenuStatusAction): string[] {
  const base = Array.isArray(current)
    ? current.filter((c): c is string => typeof c === "string")
    : [...MENU_CHANNELS];
  if (action === "hidden") return base.filter((c) => c !== "kiosk");
  if (action === "release_hidden") return base.includes("kiosk") ? base : [...base, "kiosk"];
  return base;
}

export function buildMenuStatusPatch(
  row: AdminMenuRow,
  action: MenuStatusAction,
  statusRow: Row | null,
): MenuStatusPatch {
  const touchesSoldOut = action === "soldout" || action === "release_soldout";
  return {
    is_sold_out: touchesSoldOut
      ? pressedFlags(row, action).isSoldOut
      : statusRow
        ? statusRow.is_sold_out === true
        : false,
    channel_exposure: nextExposure(statusRow?.channel_exposure, action),
  };
}

// --- loading ---

export async function loadMockMenuRows(storeKey: string): Promise<AdminMenuRow[]> {
  const sample = await loadSampleMenu();
  const overrides = readAdminMenuOverrides(storeKey);
  return sample.map((item) => {
    const override = overrides[item.id];
    return {
      id: item.id,
      name: item.name,
      price: item.price,
      image: item.image,
      categoryName: "",
      isSoldOut: override ? override.isSoldOut : item.isSoldOut,
      isKioskHidden: override ? override.kioskHidden : false,
    };
  });
}

function categoryNameOf(menu: Row): string {
  const embedded = menu.menu_categories;
  const one = Array.isArray(embedded) ? embedded[0] : embedded;
  return one && typeof one === "object" && typeof (one as Row).name === "string"
    ? ((one as Row).name as string)
    : "";
}

export function toAdminMenuRows(menus: Row[], statuses: Row[], prices: Row[]): AdminMenuRow[] {
  const priceOf = new Map(prices.map((p) => [String(p.menu_id), p]));
  const statusOf = new Map(statuses.map((s) => [String(s.menu_id), s]));
  const rows: AdminMenuRow[] = [];
  for (const menu of menus) {
    const id = String(menu.id ?? "");
    const price = priceOf.get(id);
    if (!price) continue;
    const status = statusOf.get(id);
    rows.push({
      id,
      name: typeof menu.name === "string" ? menu.name : "",
      price: typeof price.sale_price === "number" ? price.sale_price : null,
      image: typeof menu.image === "string" ? menu.image : "",
      categoryName: categoryNameOf(menu),
      isSoldOut: status?.is_sold_out === true || status?.stock_quantity === 0,
      isKioskHidden: isHiddenFromKiosk(status?.sales_status, status?.channel_exposure),
    });
  }
  return rows;
}

async function rowsOf(query: PromiseLike<{ data: unknown; error: unknown }>): Promise<Row[]> {
  const { data, error } = await query;
  if (error) throw new MenuStatusError(errorText(error) || MENU_STATUS_ERRORS.loadFailed);
  return Array.isArray(data) ? (data as Row[]) : [];
}

export async function loadRemoteMenuRows(
  client: Client,
  ctx: AdminContext,
): Promise<AdminMenuRow[]> {
  const storeId = ctx.storeId!;
  const [menus, statuses, prices] = await Promise.all([
    rowsOf(
      client
        .from("menus")
        .select("id, name, image, menu_categories!menus_category_id_fkey(name)")
        .or(`store_id.is.null,store_id.eq.${storeId}`)
        .order("sort_order", { ascending: true }),
    ),
    rowsOf(
      client
        .from("store_menu_status")
        .select(
          "menu_id, is_sold_out, stock_quantity, sales_status, channel_exposure, is_popular_override, is_new_override",
        )
        .eq("store_id", storeId),
    ),
    rowsOf(client.from("store_menu_prices").select("menu_id, sale_price").eq("store_id", storeId)),
  ]);
  if (!isOperatorSessionLive(ctx)) throw new MenuStatusError(ADMIN_ERRORS.expired, true);
  return toAdminMenuRows(menus, statuses, prices);
}

// --- saving ---

export function saveMockMenuStatus(storeKey: string, row: AdminMenuRow, action: MenuStatusAction) {
  const flags = pressedFlags(row, action);
  saveAdminMenuOverride(storeKey, row.id, {
    isSoldOut: flags.isSoldOut,
    kioskHidden: flags.isKioskHidden,
  });
}

export async function saveRemoteMenuStatus(
  client: Client,
  ctx: AdminContext,
  row: AdminMenuRow,
  action: MenuStatusAction,
): Promise<void> {
  const { storeId, deviceOrderToken, session } = ctx;
  if (!storeId || !deviceOrderToken || !session || !isOperatorSessionLive(ctx)) {
    throw new MenuStatusError(ADMIN_ERRORS.expired, true);
  }
  if (!isPostgresUuid(row.id)) throw new MenuStatusError(MENU_STATUS_ERRORS.invalidMenu, true);
  const current = await client
    .from("store_menu_status")
    .select("store_id, menu_id, is_sold_out, stock_quantity, sales_status, channel_exposure")
    .eq("store_id", storeId)
    .eq("menu_id", row.id)
    .limit(1)
    .maybeSingle();
  if (current.error) {
    throw new MenuStatusError(errorText(current.error) || MENU_STATUS_ERRORS.readFailed);
  }
  if (!isOperatorSessionLive(ctx)) throw new MenuStatusError(ADMIN_ERRORS.expired, true);
  const statusRow = (current.data as Row | null) ?? null;
  const patch = buildMenuStatusPatch(row, action, statusRow);
  const { data, error } = await withLegacyRpcFallback<{ data: unknown; error: unknown }>(
    () =>
      client.rpc("terminal_update_store_menu_status", {
        p_store_id: storeId,
        p_menu_id: row.id,
        p_patch: patch,
        p_device_order_token: deviceOrderToken,
        p_operator_token: session.operatorToken,
        p_device_id: session.deviceId,
        p_staff_id: session.staffId,
        p_device_type: "kiosk",
      }),
    async () => {
      const upsert = await client.from("store_menu_status").upsert(
        {
          store_id: storeId,
          menu_id: row.id,
          ...patch,
          stock_quantity: statusRow?.stock_quantity ?? null,
          sales_status: statusRow?.sales_status ?? null,
        },
        { onConflict: "store_id,menu_id" },
      );
      return { data: upsert.error ? null : { success: true }, error: upsert.error };
    },
  );
  if (error) throw new MenuStatusError(errorText(error) || MENU_STATUS_ERRORS.saveFailed);
  const reply = (data ?? {}) as Row;
  if (reply.success !== true) {
    throw new MenuStatusError(
      typeof reply.error === "string" && reply.error ? reply.error : MENU_STATUS_ERRORS.saveFailed,
    );
  }
}

// --- filters and pages ---

export interface MenuFilter {
  search: string;
  status: MenuStatusFilter;
  category: string;
}

export function filterAdminRows(rows: AdminMenuRow[], filter: MenuFilter): AdminMenuRow[] {
  const needle = filter.search.trim().toLowerCase();
  return rows.filter((row) => {
    if (needle && !`${row.name} ${row.categoryName}`.toLowerCase().includes(needle)) return false;
    if (filter.category !== "all" && row.categoryName !== filter.category) return false;
    if (filter.status === "available") return !row.isSoldOut && !row.isKioskHidden;
    if (filter.status === "sold_out") return row.isSoldOut;
    if (filter.status === "hidden") return row.isKioskHidden;
    return true;
  });
}

/** One tab per category name that occurs, in Korean collation, with its row count. */
export function categoryTabs(rows: AdminMenuRow[]): Array<{ name: string; count: number }> {
  const counts = new Map<string, number>();
  for (const row of rows) {
    if (row.categoryName) counts.set(row.categoryName, (counts.get(row.categoryName) ?? 0) + 1);
  }
  const collator = new Intl.Collator("ko");
  return Array.from(counts, ([name, count]) => ({ name, count })).sort((a, b) =>
    collator.compare(a.name, b.name),
  );
}

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / ADMIN_MENU_PAGE_SIZE));
}

export function pageOf<T>(rows: T[], page: number): T[] {
  const start = page * ADMIN_MENU_PAGE_SIZE;
  return rows.slice(start, start + ADMIN_MENU_PAGE_SIZE);
}
