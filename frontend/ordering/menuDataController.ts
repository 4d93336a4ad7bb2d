// Keeps the menu screen's data current: the cached copy first, then a load from
// the back end, reloads after change notifications (merged by one 300 ms timer),
// after a broker reconnect and when the store's menu version changes. Every load
// carries a generation number; only the newest load for the current store publishes.

import type { SupabaseClient } from "@supabase/supabase-js";
import { readMenuCache, writeMenuCache } from "./menuCache";
import {
  loadMenuFromBackend,
  readKioskCategoryOrder,
  sortCategoriesByKioskOrder,
  type MenuAccess,
  type MenuData,
} from "./menuLoader";

type Client = Pick<SupabaseClient, "from" | "rpc">;

export const MENU_RELOAD_DEBOUNCE_MS = 300;
export const MENU_VERSION_POLL_MS = 20_000;
export const MENU_VERSION_CHANGED_EVENT = "kiosk:menu-version-changed";
export const MENU_LOAD_FAILED_MESSAGE =
  "매장 가격표를 불러오지 못했습니다. 네트워크를 확인한 뒤 다시 시도해 주세요.";

export interface PostgresChangeConfig {
  table: string;
  event?: "INSERT" | "UPDATE" | "DELETE" | "*";
  filter?: string;
}

/** What the menu needs of the realtime broker. */
export interface ChangeSource {
  onPostgresChange(config: PostgresChangeConfig, handler: (payload: unknown) => void): () => void;
  onReconnect(listener: () => void): () => void;
}

export interface MenuDataState extends MenuData {
  isLoading: boolean;
  error: string | null;
}

export const EMPTY_MENU_STATE: MenuDataState = {
  categories: [],
  menus: [],
  menuCategoryOrder: {},
  isLoading: true,
  error: null,
};

export function menuChangeSubscriptions(storeId: string): PostgresChangeConfig[] {
  const byStore = `store_id=eq.${storeId}`;
  return [
    { table: "store_menu_status", event: "*", filter: byStore },
    { table: "menus", event: "*" },
    { table: "store_option_choice_status", event: "*", filter: byStore },
    { table: "store_menu_prices", event: "*", filter: byStore },
    { table: "store_option_choice_prices", event: "*", filter: byStore },
    { table: "store_menu_category_orders", event: "*", filter: byStore },
    { table: "stores", event: "UPDATE", filter: `id=eq.${storeId}` },
  ];
}

export interface MenuDataDeps {
  client: Client;
  changes: ChangeSource;
  loadAccess: () => Promise<MenuAccess>;
  publish: (state: MenuDataState) => void;
  now?: () => number;
  doc?: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">;
  win?: Pick<Window, "dispatchEvent">;
}

export class MenuDataController {
  private state: MenuDataState = EMPTY_MENU_STATE;
  private generation = 0;
  private storeId: string | null = null;
  private reloadTimer: ReturnType<typeof setTimeout> | null = null;
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  private knownVersion: string | null = null;
  private pollEpoch = 0;
  private cleanups: (() => void)[] = [];
  private started = false;

  constructor(private readonly deps: MenuDataDeps) {}

  /** Mount, or a change of the store id. */
  setStore(storeId: string | null): void {
    if (this.started && storeId === this.storeId) return;
    const first = !this.started;
    this.started = true;
    this.stopWatching();
    this.storeId = storeId;
    this.generation += 1;
    if (!first) this.set({ ...EMPTY_MENU_STATE });
    void this.load(true);
    if (storeId) this.startWatching(storeId);
  }

  /** Unmount. A load already running goes on to its end and may still write the cache. */
  dispose(): void {
    this.stopWatching();
    this.started = false;
  }

  scheduleReload = (): void => {
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    this.reloadTimer = setTimeout(() => {
      this.reloadTimer = null;
      void this.load(false);
    }, MENU_RELOAD_DEBOUNCE_MS);
  };

  private set(next: MenuDataState): void {
    this.state = next;
    this.deps.publish(next);
  }

  private now(): number {
    return (this.deps.now ?? Date.now)();
  }

  async load(allowCache: boolean): Promise<void> {
    const generation = ++this.generation;
    const storeId = this.storeId;
    const stale = () => generation !== this.generation || storeId !== this.storeId;

    if (allowCache && storeId) {
      const cached = readMenuCache(storeId, this.now());
      if (cached) {
        this.set({ ...this.state, ...pick(cached), error: null, isLoading: false });
        const order = await readKioskCategoryOrder(this.deps.client, storeId);
        if (stale()) return;
        this.set({
          ...this.state,
          categories: sortCategoriesByKioskOrder(cached.categories, order),
        });
      }
    }

    try {
      const access = await this.deps.loadAccess();
      if (stale()) return;
      const data = await loadMenuFromBackend(this.deps.client, storeId, access, (categories) => {
        if (stale()) return false;
        this.set({ ...this.state, categories });
        return true;
      });
      if (stale()) return;
      this.set({ ...this.state, ...data, error: null });
      writeMenuCache(storeId as string, data, this.now());
    } catch (e) {
      if (stale()) return;
      console.error("[useMenuData]", e);
      const cached = storeId ? readMenuCache(storeId, this.now()) : null;
      if (cached) {
        this.set({ ...this.state, ...pick(cached), error: null });
      } else {
        console.error("[useMenuData] 매장 가격 캐시 없음 → 주문 메뉴 비활성");
        this.set({
          ...this.state,
          categories: [],
          menus: [],
          menuCategoryOrder: {},
          error: MENU_LOAD_FAILED_MESSAGE,
        });
      }
    }
    if (!stale()) this.set({ ...this.state, isLoading: false });
  }

  private async queryVersion(): Promise<string | null> {
    try {
      const { data, error } = await this.deps.client.rpc("get_store_menu_version", {
        p_store_id: this.storeId,
      });
      return !error && typeof data === "string" ? data : null;
    } catch {
      return null;
    }
  }

  private async poll(initial: boolean): Promise<void> {
    const epoch = this.pollEpoch;
    const version = await this.queryVersion();
    if (epoch !== this.pollEpoch || version === null) return;
    if (!initial && this.knownVersion !== null && version !== this.knownVersion) {
      void this.load(false);
      (this.deps.win ?? window).dispatchEvent(new Event(MENU_VERSION_CHANGED_EVENT));
    }
    this.knownVersion = version;
  }

  private startWatching(storeId: string): void {
    this.knownVersion = null;
    const epoch = ++this.pollEpoch;
    void this.poll(true);
    this.pollTimer = setInterval(() => {
      if (epoch === this.pollEpoch) void this.poll(false);
    }, MENU_VERSION_POLL_MS);
    const doc = this.deps.doc ?? document;
    const onVisible = () => {
      if (doc.visibilityState === "visible") void this.poll(false);
    };
    doc.addEventListener("visibilitychange", onVisible);
    this.cleanups.push(() => doc.removeEventListener("visibilitychange", onVisible));
    for (const config of menuChangeSubscriptions(storeId))
      this.cleanups.push(this.deps.changes.onPostgresChange(config, this.scheduleReload));
    this.cleanups.push(this.deps.changes.onReconnect(this.scheduleReload));
  }

  private stopWatching(): void {
    this.pollEpoch += 1;
    if (this.pollTimer) clearInterval(this.pollTimer);
    this.pollTimer = null;
    if (this.reloadTimer) clearTimeout(this.reloadTimer);
    this.reloadTimer = null;
    for (const off of this.cleanups.splice(0)) off();
  }
}

function pick(d: MenuData): MenuData {
  return { categories: d.categories, menus: d.menus, menuCategoryOrder: d.menuCategoryOrder };
}
