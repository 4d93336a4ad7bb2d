// The store's takeout prices, which the menu and checkout screens apply when the
// customer takes the order away. Cached per store; reloaded 300 ms after the last
// trigger (a price change, a broker reconnect, a new menu version).

import type { SupabaseClient } from "@supabase/supabase-js";
import { readTakeoutCache, writeTakeoutCache } from "./menuCache";
import {
  MENU_RELOAD_DEBOUNCE_MS,
  MENU_VERSION_CHANGED_EVENT,
  type ChangeSource,
} from "./menuDataController";
import type { MenuAccess } from "./menuLoader";

type Client = Pick<SupabaseClient, "from">;

export type TakeoutPricingStatus = "loading" | "ready" | "cached" | "error";

export interface TakeoutPricingState {
  priceMap: Map<string, number>;
  status: TakeoutPricingStatus;
}

export interface TakeoutPricingDeps {
  client: Client;
  changes: ChangeSource;
  loadAccess: () => Promise<MenuAccess>;
  publish: (state: TakeoutPricingState) => void;
  now?: () => number;
  win?: Pick<Window, "addEventListener" | "removeEventListener">;
}

export class TakeoutPricingController {
  private generation = 0;
  private storeId: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private cleanups: (() => void)[] = [];

  constructor(private readonly deps: TakeoutPricingDeps) {}

  private now() {
    return (this.deps.now ?? Date.now)();
  }

  setStore(storeId: string | null): void {
    this.stop();
    this.storeId = storeId;
    this.generation += 1;
    const cached = storeId ? readTakeoutCache(storeId, this.now()) : null;
    if (cached)
      this.deps.publish({ priceMap: new Map(Object.entries(cached.entries)), status: "cached" });
    else this.deps.publish({ priceMap: new Map(), status: storeId ? "loading" : "error" });
    void this.load();
    if (!storeId) return;
    this.cleanups.push(
      this.deps.changes.onPostgresChange(
        { table: "store_menu_takeout_prices", event: "*", filter: `store_id=eq.${storeId}` },
        this.schedule,
      ),
      this.deps.changes.onReconnect(this.schedule),
    );
    const win = this.deps.win ?? window;
    win.addEventListener(MENU_VERSION_CHANGED_EVENT, this.schedule);
    this.cleanups.push(() => win.removeEventListener(MENU_VERSION_CHANGED_EVENT, this.schedule));
  }

  dispose(): void {
    this.stop();
    this.generation += 1;
  }

  schedule = (): void => {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.load();
    }, MENU_RELOAD_DEBOUNCE_MS);
  };

  private stop(): void {
    for (const off of this.cleanups.splice(0)) off();
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  async load(): Promise<void> {
    const generation = ++this.generation;
    const storeId = this.storeId;
    const stale = () => generation !== this.generation || storeId !== this.storeId;
    if (!storeId) {
      this.deps.publish({ priceMap: new Map(), status: "error" });
      return;
    }
    try {
      const access = await this.deps.loadAccess();
      const map = await access.fetchEffectiveStoreTakeoutPriceMap(this.deps.client, storeId);
      if (stale()) return;
      this.deps.publish({ priceMap: map, status: "ready" });
      writeTakeoutCache(storeId, map, this.now());
    } catch (e) {
      if (stale()) return;
      console.warn("[useTakeoutPricing] fetch failed, falling back to cache:", e);
      const cached = readTakeoutCache(storeId, this.now());
      this.deps.publish(
        cached
          ? { priceMap: new Map(Object.entries(cached.entries)), status: "cached" }
          : { priceMap: new Map(), status: "error" },
      );
    }
  }
}
