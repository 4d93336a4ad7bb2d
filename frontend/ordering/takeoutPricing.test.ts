import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as access from "./menuAccess";
import { FakeBackend } from "../shell/testing/fakeBackend";
import { writeTakeoutCache } from "./menuCache";
import { TakeoutPricingController, type TakeoutPricingState } from "./takeoutPricing";

const STORE = "5d0f3c1e-8a4b-4c2d-9e6f-1a2b3c4d5e6f";

describe("TakeoutPricingController", () => {
  let backend: FakeBackend;
  let states: TakeoutPricingState[];
  let controller: TakeoutPricingController;
  const changes = { onPostgresChange: () => () => undefined, onReconnect: () => () => undefined };

  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    backend = new FakeBackend();
    backend.tables.store_menu_takeout_prices = [
      { store_id: STORE, menu_id: "americano", takeout_price: 4000 },
      { store_id: STORE, menu_id: "bad", takeout_price: "4000" },
    ];
    states = [];
    controller = new TakeoutPricingController({
      client: backend as never,
      changes,
      loadAccess: async () => access,
      publish: (s) => states.push(s),
    });
  });
  afterEach(() => {
    controller.dispose();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("publishes loading, then the fresh prices, and caches them", async () => {
    controller.setStore(STORE);
    await vi.advanceTimersByTimeAsync(0);
    expect(states.map((s) => s.status)).toEqual(["loading", "ready"]);
    expect([...states[1].priceMap]).toEqual([["americano", 4000]]);
  });

  it("falls back to the cache, else to an error", async () => {
    backend.errors.store_menu_takeout_prices = { message: "down" };
    controller.setStore(STORE);
    await vi.advanceTimersByTimeAsync(0);
    expect(states.at(-1)?.status).toBe("error");
    writeTakeoutCache(STORE, new Map([["latte", 4500]]));
    controller.setStore(null);
    controller.setStore(STORE);
    await vi.advanceTimersByTimeAsync(0);
    expect(states.at(-1)).toEqual({ priceMap: new Map([["latte", 4500]]), status: "cached" });
  });

  it("reloads once, 300 ms after a new menu version is announced", async () => {
    controller.setStore(STORE);
    await vi.advanceTimersByTimeAsync(0);
    const before = backend.reads.length;
    window.dispatchEvent(new Event("kiosk:menu-version-changed"));
    window.dispatchEvent(new Event("kiosk:menu-version-changed"));
    await vi.advanceTimersByTimeAsync(299);
    expect(backend.reads.length).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.reads.length).toBe(before + 1);
  });
});
