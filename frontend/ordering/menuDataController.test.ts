import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as access from "./menuAccess";
import { FakeBackend } from "../shell/testing/fakeBackend";
import { MENU_CACHE_PREFIX, CACHE_MAX_AGE_MS, writeMenuCache } from "./menuCache";
import {
  MENU_LOAD_FAILED_MESSAGE,
  MenuDataController,
  type ChangeSource,
  type MenuDataState,
} from "./menuDataController";

const STORE = "5d0f3c1e-8a4b-4c2d-9e6f-1a2b3c4d5e6f";
const OTHER = "6e1f4d2f-9b5c-4d3e-8f70-2b3c4d5e6f70";

function seed(b: FakeBackend) {
  b.tables = {
    option_groups: [],
    menu_categories: [
      { id: "coffee", name: "커피", channel: null, is_active: true },
      { id: "dessert", name: "디저트", channel: "kiosk", is_active: true },
      { id: "pos-only", name: "포스", channel: ["pos"], is_active: true },
    ],
    stores: [{ id: STORE, size_profile: "direct_oz", kiosk_category_order: ["dessert"] }],
    store_menu_prices: [
      { store_id: STORE, menu_id: "americano", sale_price: 4000, exposed_choices: null },
    ],
    store_option_choice_prices: [],
    store_menu_category_orders: [
      { store_id: STORE, channel: "kiosk", category_id: "coffee", menu_id: "americano" },
    ],
    store_option_choice_status: [],
    menus: [
      menu("americano", "coffee"),
      menu("hidden", "coffee", { sales_status: "hidden" }),
      menu("pos", "coffee", { channel_exposure: ["pos"] }),
      menu("open", "coffee", { channel_exposure: [] }),
      menu("posonly", "pos-only"),
      menu("nocat", null),
    ],
  };
}

function menu(id: string, category: string | null, status?: Record<string, unknown>) {
  return {
    id,
    category_id: category,
    name: id,
    price: 4500,
    options: [],
    menu_category_mappings: [],
    store_menu_status: status ? [{ store_id: STORE, ...status }] : [],
  };
}

class Changes implements ChangeSource {
  handlers = new Set<(payload: unknown) => void>();
  reconnects = new Set<() => void>();
  onPostgresChange(_c: unknown, h: (payload: unknown) => void) {
    this.handlers.add(h);
    return () => void this.handlers.delete(h);
  }
  onReconnect(l: () => void) {
    this.reconnects.add(l);
    return () => void this.reconnects.delete(l);
  }
  fire() {
    for (const h of [...this.handlers]) h({});
  }
}

function setup(now = () => 1_000_000_000) {
  const backend = new FakeBackend();
  seed(backend);
  const changes = new Changes();
  const states: MenuDataState[] = [];
  const events: string[] = [];
  const controller = new MenuDataController({
    client: backend as never,
    changes,
    loadAccess: async () => access,
    publish: (s) => states.push(s),
    now,
    win: { dispatchEvent: (e: Event) => (events.push(e.type), true) },
  });
  const last = () => states[states.length - 1];
  return { backend, changes, controller, states, events, last };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("menu load", () => {
  it("keeps what the kiosk sells, prices it for the store and orders categories", async () => {
    const { controller, last, backend } = setup();
    controller.setStore(STORE);
    await flush();
    const s = last();
    expect(s.isLoading).toBe(false);
    expect(s.error).toBeNull();
    expect(s.categories.map((c) => c.id)).toEqual(["dessert", "coffee"]);
    expect(s.menus.map((m) => m.id)).toEqual(["americano", "open", "nocat"]);
    expect(s.menus[0].price).toBe(4000);
    expect(s.menuCategoryOrder).toEqual({ coffee: ["americano"] });
    expect(localStorage.getItem(MENU_CACHE_PREFIX + STORE)).toContain("americano");
    expect(backend.reads.map((r) => r.table).slice(0, 3)).toEqual([
      "option_groups",
      "menu_categories",
      "stores",
    ]);
  });

  it.each([
    ["exactly seven days old", 0, true],
    ["a millisecond older", 1, false],
  ])("falls back to a cache %s: %s", async (_label, extra, used) => {
    const now = 2_000_000_000;
    writeMenuCache(
      STORE,
      { categories: [], menus: [{ id: "cached" } as never], menuCategoryOrder: {} },
      now - CACHE_MAX_AGE_MS - extra,
    );
    const { controller, last, backend } = setup(() => now);
    backend.errors.option_groups = { message: "down" };
    controller.setStore(STORE);
    await flush();
    if (used) {
      expect(last().menus.map((m) => m.id)).toEqual(["cached"]);
      expect(last().error).toBeNull();
    } else {
      expect(last().menus).toEqual([]);
      expect(last().error).toBe(MENU_LOAD_FAILED_MESSAGE);
    }
    expect(last().isLoading).toBe(false);
  });

  it("drops the results of a load that a store change made stale", async () => {
    const { controller, states, backend } = setup();
    let release!: () => void;
    backend.gate = new Promise((r) => (release = r));
    controller.setStore(STORE);
    controller.setStore(OTHER);
    backend.tables.stores.push({ id: OTHER, kiosk_category_order: [] });
    release();
    backend.gate = null;
    await flush();
    // Only the other store's load publishes: the first store's sale price never shows.
    expect(states.some((s) => s.menus.some((m) => m.price === 4000))).toBe(false);
    expect(states[states.length - 1].menus.length).toBeGreaterThan(0);
    expect(localStorage.getItem(MENU_CACHE_PREFIX + STORE)).toBeNull();
  });

  describe("a stored choice without a name", () => {
    const named = { id: "van", name: "바닐라", price: 300 };
    const malformed = [{ id: "x", price: 0 }, { id: "y", name: 7 }, null, "헤이즐넛"];
    const syrup = (choices: unknown[]) => ({ id: "g1", name: "시럽", type: "single", choices });
    const choicesOf = (s: MenuDataState) => s.menus[0].optionGroups[0].choices.map((c) => c.id);
    const menuWarnings = () =>
      vi.mocked(console.warn).mock.calls.filter((c) => String(c[0]).startsWith("[menu]"));

    it("is left out when the menu is read from the back end, with one log line", async () => {
      const { controller, last, backend } = setup();
      backend.tables.menus = [
        { ...menu("latte", "coffee"), options: [syrup([...malformed, named])] },
        { ...menu("tea", "coffee"), options: [syrup([{ id: "z" }, named])] },
      ];
      controller.setStore(STORE);
      await flush();
      expect(choicesOf(last())).toEqual(["van"]);
      expect(menuWarnings()).toHaveLength(1);
      expect(menuWarnings()[0][0]).toContain("5 option choices");
    });

    it("is left out of a cached menu stored by an older build", async () => {
      const item = { id: "cached", optionGroups: [syrup([{ id: "x", price: 0 }, named])] };
      writeMenuCache(STORE, { categories: [], menus: [item as never], menuCategoryOrder: {} });
      const { controller, last, backend } = setup(() => Date.now());
      backend.errors.option_groups = { message: "down" };
      controller.setStore(STORE);
      await flush();
      expect(choicesOf(last())).toEqual(["van"]);
      // One line for each read of the copy, none for each choice.
      expect(new Set(menuWarnings().map((c) => c[0]))).toEqual(
        new Set(["[menu] 1 option choices without an id or a name left out (cache)"]),
      );
    });
  });

  it("skips a sold-out choice row whose group key fits two master groups", async () => {
    const { controller, last, backend } = setup();
    const group = (id: string) => ({
      id,
      name: "시럽",
      type: "single",
      choices: [{ id: "van", name: "바닐라", price: 300 }],
    });
    backend.tables.option_groups = [group("g1"), group("g2")];
    backend.tables.menus = [
      {
        ...menu("latte", "coffee"),
        options: [
          {
            id: "g1",
            name: "시럽",
            type: "single",
            choices: [{ id: "van", name: "바닐라", price: 300 }],
          },
        ],
      },
    ];
    backend.tables.store_option_choice_status = [
      { store_id: STORE, group_key: "시럽", choice_id: "van", is_sold_out: true },
    ];
    controller.setStore(STORE);
    await flush();
    expect(last().menus[0].optionGroups[0].choices[0].isSoldOut).toBe(false);
  });
});

describe("menu reloads", () => {
  it("merges a burst of change notifications into one load 300 ms after the last", async () => {
    const { controller, changes, backend } = setup();
    controller.setStore(STORE);
    await flush();
    const before = backend.reads.filter((r) => r.table === "option_groups").length;
    for (let i = 0; i < 10; i++) {
      changes.fire();
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(backend.reads.filter((r) => r.table === "option_groups").length).toBe(before);
    await vi.advanceTimersByTimeAsync(300);
    expect(backend.reads.filter((r) => r.table === "option_groups").length).toBe(before + 1);
  });

  it("reloads and announces only when the menu version changes", async () => {
    const { controller, backend, events } = setup();
    let version = "v1";
    backend.rpcAnswers.get_store_menu_version = () => ({ data: version, error: null });
    controller.setStore(STORE);
    await flush();
    const loads = () => backend.reads.filter((r) => r.table === "option_groups").length;
    const start = loads();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(loads()).toBe(start);
    version = "v2";
    await vi.advanceTimersByTimeAsync(20_000);
    expect(loads()).toBe(start + 1);
    expect(events).toEqual(["kiosk:menu-version-changed"]);
    controller.dispose();
    version = "v3";
    await vi.advanceTimersByTimeAsync(40_000);
    expect(events).toHaveLength(1);
    expect(changes_count(controller)).toBe(0);
  });
});

function changes_count(c: MenuDataController): number {
  return (c as unknown as { cleanups: unknown[] }).cleanups.length;
}
