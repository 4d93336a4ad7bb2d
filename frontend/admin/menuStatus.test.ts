import { beforeEach, describe, expect, it, vi } from "vitest";
import { readAdminMenuOverrides } from "../shared/adminMenuOverrides";
import { FakeBackend } from "../shell/testing/fakeBackend";
import type { AdminContext } from "./adminSession";
import {
  buildMenuStatusPatch,
  categoryTabs,
  filterAdminRows,
  formatAdminPrice,
  isHiddenFromKiosk,
  loadMockMenuRows,
  loadRemoteMenuRows,
  pageCount,
  pageOf,
  saveMockMenuStatus,
  saveRemoteMenuStatus,
  toAdminMenuRows,
  type AdminMenuRow,
  type MenuStatusAction,
} from "./menuStatus";

const STORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const MENU = "7d4f1b6e-3c2a-4e8f-9b1d-2a3c4e5f6a7b";
const ALL = ["app", "kiosk", "pos", "table"];

const row = (over: Partial<AdminMenuRow> = {}): AdminMenuRow => ({
  id: MENU,
  name: "아메리카노",
  price: 4500,
  image: "",
  categoryName: "커피",
  isSoldOut: false,
  isKioskHidden: false,
  ...over,
});

function context(over: Partial<AdminContext> = {}, client: unknown = null): AdminContext {
  return {
    client: client as AdminContext["client"],
    storeId: STORE,
    deviceOrderToken: "ab".repeat(32),
    session: {
      operatorToken: "cd".repeat(32),
      operatorExpiresAt: new Date(Date.now() + 60_000).toISOString(),
      deviceId: "device-1",
      staffId: "staff-1",
    },
    ...over,
  };
}

describe("what the kiosk hides and what a press sends", () => {
  it.each([
    [undefined, undefined, false],
    ["on_sale", null, false],
    ["paused", ["app", "kiosk"], false],
    ["paused", [], false],
    ["on_sale", ["app", "pos"], true],
    ["hidden", ALL, true],
    ["discontinued", null, true],
    ["", ["kiosk"], false],
  ])("sales status %s with exposure %j is hidden: %s", (status, exposure, hidden) => {
    expect(isHiddenFromKiosk(status, exposure)).toBe(hidden);
  });

  it.each<
    [string, MenuStatusAction, Partial<AdminMenuRow>, Record<string, unknown> | null, unknown]
  >([
    [
      "hiding without a status row",
      "hidden",
      {},
      null,
      { is_sold_out: false, channel_exposure: ["app", "pos", "table"] },
    ],
    [
      "sold out without a status row",
      "soldout",
      {},
      null,
      { is_sold_out: true, channel_exposure: ALL },
    ],
    [
      "releasing sold-out of a row shown sold out by stock 0",
      "release_soldout",
      { isSoldOut: true },
      { is_sold_out: false, stock_quantity: 0, channel_exposure: null },
      { is_sold_out: false, channel_exposure: ALL },
    ],
    [
      "showing a paused row adds kiosk at the end",
      "release_hidden",
      { isKioskHidden: true },
      { is_sold_out: true, channel_exposure: ["pos", "app"] },
      { is_sold_out: true, channel_exposure: ["pos", "app", "kiosk"] },
    ],
    [
      "showing a row that lists kiosk keeps the list",
      "release_hidden",
      { isKioskHidden: true },
      { is_sold_out: false, channel_exposure: ["kiosk", "app"], sales_status: "discontinued" },
      { is_sold_out: false, channel_exposure: ["kiosk", "app"] },
    ],
    [
      "hiding keeps the stored sold-out flag, not one shown from stock 0",
      "hidden",
      { isSoldOut: true },
      { is_sold_out: false, stock_quantity: 0, channel_exposure: ["app", "kiosk"] },
      { is_sold_out: false, channel_exposure: ["app"] },
    ],
    [
      "a sold-out change leaves the exposure as it is",
      "soldout",
      { isKioskHidden: true },
      { is_sold_out: false, channel_exposure: ["pos"] },
      { is_sold_out: true, channel_exposure: ["pos"] },
    ],
  ])("%s", (_name, action, shown, statusRow, patch) => {
    expect(buildMenuStatusPatch(row(shown), action, statusRow)).toEqual(patch);
  });

  it.each([
    [null, "가격 미설정"],
    [0, "0원"],
    [12500, "12,500원"],
  ])("formats the price %s as %s", (price, text) => {
    expect(formatAdminPrice(price)).toBe(text);
  });
});

describe("rows, filters and pages", () => {
  it("lists only menus priced for the store, in the menus' order, with their state", () => {
    const rows = toAdminMenuRows(
      [
        { id: "b", name: "라떼", image: "x.png", menu_categories: { name: "커피" } },
        { id: "a", name: "아메리카노", menu_categories: null },
        { id: "c", name: "원두", menu_categories: [{ name: "상품" }] },
      ],
      [
        { menu_id: "a", is_sold_out: false, stock_quantity: 0 },
        { menu_id: "b", sales_status: "paused", channel_exposure: ["pos"] },
      ],
      [
        { menu_id: "a", sale_price: 4500 },
        { menu_id: "b", sale_price: null },
      ],
    );
    expect(rows).toEqual([
      {
        id: "b",
        name: "라떼",
        price: null,
        image: "x.png",
        categoryName: "커피",
        isSoldOut: false,
        isKioskHidden: true,
      },
      {
        id: "a",
        name: "아메리카노",
        price: 4500,
        image: "",
        categoryName: "",
        isSoldOut: true,
        isKioskHidden: false,
      },
    ]);
  });

  it("filters by search, status and category; tabs count rows in Korean order", () => {
    const rows = [
      row({ id: "1", name: "Americano", categoryName: "커피" }),
      row({ id: "2", name: "라떼", categoryName: "커피", isSoldOut: true }),
      row({ id: "3", name: "딸기 스무디", categoryName: "음료", isKioskHidden: true }),
      row({ id: "4", name: "치즈케이크", categoryName: "" }),
    ];
    const ids = (f: Partial<Parameters<typeof filterAdminRows>[1]>) =>
      filterAdminRows(rows, { search: "", status: "all", category: "all", ...f }).map((r) => r.id);
    expect(ids({ search: "  AMERI " })).toEqual(["1"]);
    expect(ids({ search: "커피" })).toEqual(["1", "2"]);
    expect(ids({ status: "available" })).toEqual(["1", "4"]);
    expect(ids({ status: "sold_out" })).toEqual(["2"]);
    expect(ids({ status: "hidden" })).toEqual(["3"]);
    expect(ids({ category: "음료" })).toEqual(["3"]);
    expect(categoryTabs(rows)).toEqual([
      { name: "음료", count: 1 },
      { name: "커피", count: 2 },
    ]);
  });

  it("17 rows make three pages of 8", () => {
    const rows = Array.from({ length: 17 }, (_, i) => i);
    expect(pageCount(rows.length)).toBe(3);
    expect(pageOf(rows, 2)).toEqual([16]);
    expect(pageCount(0)).toBe(1);
  });
});

describe("loading and saving", () => {
  beforeEach(() => localStorage.clear());

  it("the demo works on local overrides over the sample menu", async () => {
    const events = vi.fn();
    window.addEventListener("kiosk-admin-menu-updated", events);
    const before = await loadMockMenuRows("mock-store");
    const salt = before.find((r) => r.name === "소금빵")!;
    expect(salt.isSoldOut).toBe(true);
    saveMockMenuStatus("mock-store", salt, "release_soldout");
    saveMockMenuStatus("mock-store", before[0], "hidden");
    expect(events).toHaveBeenCalledTimes(2);
    const after = await loadMockMenuRows("mock-store");
    expect(after.find((r) => r.id === salt.id)?.isSoldOut).toBe(false);
    expect(after[0].isKioskHidden).toBe(true);
    expect(readAdminMenuOverrides("other-store")).toEqual({});
    window.removeEventListener("kiosk-admin-menu-updated", events);
  });

  it("reads the three tables of the store and refuses rows once the proof has expired meanwhile", async () => {
    const tables = new FakeBackend();
    tables.tables.menus = [{ id: MENU, name: "아메리카노", menu_categories: { name: "커피" } }];
    tables.tables.store_menu_status = [{ store_id: STORE, menu_id: MENU, is_sold_out: true }];
    tables.tables.store_menu_prices = [{ store_id: STORE, menu_id: MENU, sale_price: 4500 }];
    const ctx = context({}, tables);
    const rows = await loadRemoteMenuRows(ctx.client!, ctx);
    expect(rows).toEqual([row({ isSoldOut: true })]);
    expect(tables.reads.map((r) => r.table).sort()).toEqual([
      "menus",
      "store_menu_prices",
      "store_menu_status",
    ]);
    const expired = context(
      { session: { ...ctx.session!, operatorExpiresAt: new Date(Date.now() - 1).toISOString() } },
      tables,
    );
    await expect(loadRemoteMenuRows(tables as never, expired)).rejects.toThrow(
      "관리자 인증이 만료되었습니다. 다시 PIN 인증해 주세요.",
    );
    tables.errors.store_menu_prices = { message: "" };
    await expect(loadRemoteMenuRows(tables as never, ctx)).rejects.toThrow(
      "메뉴 상태를 불러오지 못했습니다.",
    );
  });

  it("sends the patch with the operator proof", async () => {
    const tables = new FakeBackend();
    tables.tables.store_menu_status = [
      { store_id: STORE, menu_id: MENU, is_sold_out: false, channel_exposure: ALL },
    ];
    const calls: Array<[string, unknown]> = [];
    tables.rpc = (async (name: string, args: unknown) => {
      calls.push([name, args]);
      return { data: { success: true }, error: null };
    }) as never;
    await saveRemoteMenuStatus(tables as never, context(), row(), "soldout");
    expect(calls).toEqual([
      [
        "terminal_update_store_menu_status",
        {
          p_store_id: STORE,
          p_menu_id: MENU,
          p_patch: { is_sold_out: true, channel_exposure: ALL },
          p_device_order_token: "ab".repeat(32),
          p_operator_token: "cd".repeat(32),
          p_device_id: "device-1",
          p_staff_id: "staff-1",
          p_device_type: "kiosk",
        },
      ],
    ]);
  });

  it.each([
    [
      "a menu id that is no UUID",
      { id: "sample-americano" },
      {},
      null,
      "유효하지 않은 메뉴가 표시되었습니다. 목록을 새로 불러온 뒤 다시 시도해 주세요.",
      true,
    ],
    [
      "an expired proof",
      {},
      { session: null },
      null,
      "관리자 인증이 만료되었습니다. 다시 PIN 인증해 주세요.",
      true,
    ],
    [
      "a failed status read",
      {},
      {},
      { read: { message: "" } },
      "기존 매장 상태를 확인하지 못했습니다.",
      false,
    ],
    [
      "a call error",
      {},
      {},
      { rpc: { data: null, error: { message: "" } } },
      "상태 저장에 실패했습니다.",
      false,
    ],
    [
      "a refusal",
      {},
      {},
      {
        rpc: {
          data: { success: false, error: "이 작업을 할 권한이 없는 직원입니다." },
          error: null,
        },
      },
      "이 작업을 할 권한이 없는 직원입니다.",
      false,
    ],
  ])("refuses %s", async (_name, shown, over, faults, message, empties) => {
    const fault = faults as { read?: { message: string }; rpc?: unknown } | null;
    const tables = new FakeBackend();
    if (fault?.read) tables.errors.store_menu_status = fault.read;
    tables.rpc = (async () => fault?.rpc ?? { data: { success: true }, error: null }) as never;
    const error = await saveRemoteMenuStatus(
      tables as never,
      context(over as Partial<AdminContext>),
      row(shown),
      "hidden",
    ).then(
      () => null,
      (e: { message: string; emptiesList: boolean }) => e,
    );
    expect([error?.message, error?.emptiesList]).toEqual([message, empties]);
  });

  it("a back end without the procedure gets the upsert of the status row", async () => {
    const upserts: unknown[] = [];
    const tables = new FakeBackend();
    tables.tables.store_menu_status = [
      { store_id: STORE, menu_id: MENU, stock_quantity: 3, sales_status: "paused" },
    ];
    tables.rpc = (async () => ({
      data: null,
      error: { code: "PGRST202", message: "none" },
    })) as never;
    const from = tables.from;
    const client = {
      rpc: tables.rpc,
      from: (table: string) =>
        Object.assign(from(table), {
          upsert: async (values: unknown, options: unknown) => (
            upserts.push([values, options]),
            { error: null }
          ),
        }),
    };
    await saveRemoteMenuStatus(client as never, context(), row(), "hidden");
    expect(upserts).toEqual([
      [
        {
          store_id: STORE,
          menu_id: MENU,
          is_sold_out: false,
          channel_exposure: ["app", "pos", "table"],
          stock_quantity: 3,
          sales_status: "paused",
        },
        { onConflict: "store_id,menu_id" },
      ],
    ]);
  });
});
