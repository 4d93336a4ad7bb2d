import { describe, expect, it } from "vitest";
import {
  detectTemperature,
  getLocalizedText,
  isMenuOrderable,
  isSizeGroupName,
  normalizeSnapshotPrice,
  normalizeUuid,
  resolveChoicePrice,
  resolveEffectiveMenuStatus,
  toKioskMenuCategory,
  toKioskMenuItem,
  toMenuWithStatus,
  type MenuWithStatus,
  type OptionGroupRow,
  type OptionPriceLookup,
  type StoredOptionGroup,
} from "./menuRecords";

describe("normalizeSnapshotPrice", () => {
  it.each<[unknown, number | null]>([
    [1500, 1500],
    [1500.5, 1501],
    [-1500.5, -1501],
    [2.5, 3],
    [-0.2, 0],
    [2147483647, 2147483647],
    [2147483648, null],
    [-2147483648, -2147483648],
    [Number.NaN, null],
    [Infinity, null],
    ["999.5", 1000],
    ["999.4", 999],
    ["-0.4", 0],
    ["0012", 12],
    ["+7", 7],
    ["1,500", null],
    ["15.", null],
    [".5", null],
    [" 15", null],
    ["1e3", null],
    ["2147483647", 2147483647],
    ["2147483647.5", null],
    ["-2147483648", -2147483648],
    ["-2147483649", null],
    [null, null],
    [true, null],
  ])("%p gives %p", (input, expected) => {
    expect(normalizeSnapshotPrice(input)).toBe(expected);
  });
});

describe("normalizeUuid", () => {
  it.each([
    ["{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}", "a1b2c3d4-e5f6-7890-abcd-ef1234567890"],
    ["A1B2C3D4E5F67890ABCDEF1234567890", "a1b2c3d4-e5f6-7890-abcd-ef1234567890"],
    ["a1b2c3d4-e5f6-7890-abcd-ef1234567890", "a1b2c3d4-e5f6-7890-abcd-ef1234567890"],
    ["{A1B2C3D4-E5F6-7890-ABCD-EF1234567890", "{A1B2C3D4-E5F6-7890-ABCD-EF1234567890"],
    ["A1B2-C3", "A1B2-C3"],
    ["size-hot", "size-hot"],
    ["g1", "g1"],
  ])("%s gives %s", (input, expected) => {
    expect(normalizeUuid(input)).toBe(expected);
  });
});

describe("detectTemperature", () => {
  it.each<[string, "hot" | "iced" | null]>([
    ["Hot", "hot"],
    ["ICE", "iced"],
    ["Iced Americano", "iced"],
    ["뜨거운 물", "hot"],
    ["차가운", "iced"],
    ["따뜻한 라떼", "hot"],
    ["(HOT)", "hot"],
    ["Extra shot", null],
    ["Juice", null],
    ["Cold brew", "iced"],
    ["  ", null],
    ["샷 추가", null],
  ])("%s is %s", (name, expected) => {
    expect(detectTemperature(name)).toBe(expected);
  });
});

describe("getLocalizedText", () => {
  const rec = { name: " 아메리카노 ", name_en: "Americano", name_ja: "  ", name_zh: null };
  it.each<["ko" | "en" | "zh" | "ja", string]>([
    ["ko", "아메리카노"],
    ["en", "Americano"],
    ["ja", "Americano"],
    ["zh", "Americano"],
  ])("%s", (lang, expected) => {
    expect(getLocalizedText(rec, lang)).toBe(expected);
  });
  it("falls back to the base field and to the empty text", () => {
    expect(getLocalizedText({ name: "라떼" }, "en")).toBe("라떼");
    expect(getLocalizedText(null, "en")).toBe("");
    expect(getLocalizedText({ description: 3 }, "ko", "description")).toBe("");
  });
});

describe("size groups", () => {
  it.each([
    ["사이즈-Hot", true],
    ["사이즈-Ice", true],
    ["사이즈-Ice(커피)", true],
    ["사이즈-Hot()", false],
    ["사이즈", true],
    ["사이즈-논커피", true],
    ["Size-Hot", false],
  ])("%s → %s", (name, expected) => {
    expect(isSizeGroupName(name)).toBe(expected);
  });
});

describe("resolveEffectiveMenuStatus", () => {
  const menu = { is_popular: true, is_new: false };
  it("uses defaults without a status row", () => {
    const s = resolveEffectiveMenuStatus(menu, null);
    expect(s.effective_sold_out).toBe(false);
    expect(s.effective_is_popular).toBe(true);
    expect(s.effective_channel_exposure).toEqual(["app", "kiosk", "pos", "table"]);
  });
  it.each([
    [{ stock_quantity: 0, is_sold_out: false }, true],
    [{ stock_quantity: -3 }, false],
    [{ is_sold_out: true }, true],
  ])("sold out for %o is %s", (row, expected) => {
    expect(resolveEffectiveMenuStatus(menu, row).effective_sold_out).toBe(expected);
  });
  it("derives slow items from prep minutes and the slow flag", () => {
    expect(resolveEffectiveMenuStatus(menu, { is_slow: true })).toMatchObject({
      effective_prep_minutes: 10,
      effective_is_slow: true,
    });
    expect(resolveEffectiveMenuStatus(menu, { prep_minutes: 0, is_slow: false })).toMatchObject({
      effective_prep_minutes: 0,
      effective_is_slow: true,
    });
    expect(
      resolveEffectiveMenuStatus(menu, { is_popular_override: false }).effective_is_popular,
    ).toBe(false);
  });
});

describe("resolveChoicePrice", () => {
  it("uses the store price only for a current master group", () => {
    expect(
      resolveChoicePrice({ isCurrentMasterGroup: true, storePrice: 700, snapshotPrice: 500 }),
    ).toBe(700);
    expect(
      resolveChoicePrice({ isCurrentMasterGroup: false, storePrice: 700, snapshotPrice: 500 }),
    ).toBe(500);
    expect(
      resolveChoicePrice({
        isCurrentMasterGroup: true,
        storePrice: undefined,
        snapshotPrice: "1,000",
      }),
    ).toBeNull();
  });
});

// ---------------------------------------------------------------------------

const G_TEMP = "11111111-1111-1111-1111-111111111111";
const G_SIZE_HOT = "22222222-2222-2222-2222-222222222222";
const G_SIZE_ICE = "33333333-3333-3333-3333-333333333333";
const G_SHOT = "44444444-4444-4444-4444-444444444444";
const G_SYRUP = "55555555-5555-5555-5555-555555555555";

function group(
  id: string,
  name: string,
  choices: [string, string, unknown][],
  required = true,
): StoredOptionGroup {
  return {
    id,
    name,
    type: "single",
    required,
    display_type: "default",
    choices: choices.map(([cid, cname, price]) => ({ id: cid, name: cname, price })),
  };
}

function menu(options: StoredOptionGroup[], extra: Partial<MenuWithStatus> = {}): MenuWithStatus {
  return toMenuWithStatus(
    {
      id: "m1",
      category_id: "coffee",
      name: "아메리카노",
      name_en: "Americano",
      price: 4500,
      options,
      menu_category_mappings: [
        { category_id: "coffee" },
        { category_id: "best" },
        { category_id: "" },
      ],
      ...extra,
    },
    "store-1",
  );
}

const noPrices: OptionPriceLookup = { global: new Map(), byMenu: new Map() };
const master = (groups: OptionGroupRow[]) => new Map(groups.map((g) => [g.id, g]));

function masterGroup(
  id: string,
  name: string,
  choices: [string, string, number][],
): OptionGroupRow {
  return {
    id,
    name,
    name_en: null,
    name_zh: null,
    name_ja: null,
    type: "single",
    required: true,
    sort_order: 0,
    choices: choices.map(([cid, cname, price]) => ({
      id: cid,
      name: cname,
      name_en: null,
      name_zh: null,
      name_ja: null,
      price,
      image: null,
      profiles: null,
    })),
  };
}

describe("toKioskMenuItem", () => {
  const base = [
    group(G_SHOT, "샷 추가", [["s1", "1샷", 500]], false),
    group(G_SIZE_HOT, "사이즈-Hot", [
      ["h1", "Regular", 0],
      ["h2", "Large", "500"],
    ]),
    group(G_TEMP, "온도", [
      ["t1", "Hot", 0],
      ["t2", "Ice", 0],
    ]),
  ];

  it("orders temperature first, sizes second and keeps category ids unique", () => {
    const item = toKioskMenuItem(menu(base), noPrices, "franchise_ml", new Set(), null, new Map());
    expect(item.optionGroups.map((g) => g.name)).toEqual(["온도", "사이즈-Hot", "샷 추가"]);
    expect(item.categoryIds).toEqual(["coffee", "best"]);
    expect(item.temperatureSetting).toBe("both");
    expect(item.optionGroups[1].choices.map((c) => c.price)).toEqual([0, 500]);
    expect(item.badge).toBeUndefined();
  });

  it.each<[[string, string][], string]>([
    [
      [
        ["t1", "Hot"],
        ["t2", "Ice"],
      ],
      "both",
    ],
    [[["t1", "HOT"]], "hot_only"],
    [
      [
        ["t1", "뜨거운"],
        ["t2", "차가운"],
      ],
      "both",
    ],
    [[["t2", "Iced"]], "iced_only"],
  ])("temperature group %j gives %s", (choices, expected) => {
    const g = group(
      G_TEMP,
      "온도",
      choices.map(([id, name]) => [id, name, 0]),
    );
    expect(
      toKioskMenuItem(menu([g]), noPrices, "franchise_ml", new Set(), null, new Map())
        .temperatureSetting,
    ).toBe(expected);
  });

  it("badges a menu sold out when every choice of a required group is sold out", () => {
    const sold = new Set([`${G_SIZE_HOT}::h1`, `${G_SIZE_HOT}::h2`]);
    const g = [
      group(G_SIZE_HOT, "사이즈", [
        ["h1", "Regular", 0],
        ["h2", "Large", 500],
      ]),
    ];
    const item = toKioskMenuItem(menu(g), noPrices, "franchise_ml", sold, null, new Map());
    expect(item.badge).toBe("SOLD_OUT");
    expect(item.optionGroups[0].choices.every((c) => c.isSoldOut)).toBe(true);
  });

  it("keeps a coffee orderable hot when only the iced size is unavailable, not when iced only", () => {
    const groups = [
      group(G_SIZE_HOT, "사이즈-Hot", [["h1", "Regular", 0]]),
      group(G_SIZE_ICE, "사이즈-Ice", [["i1", "Regular", 0]]),
    ];
    const sold = new Set([`${G_SIZE_ICE}::i1`]);
    const both = toKioskMenuItem(menu(groups), noPrices, "franchise_ml", sold, null, new Map());
    expect(both.badge).toBeUndefined();
    const icedOnly = toKioskMenuItem(
      menu(groups, { temperature_setting: "iced_only" }),
      noPrices,
      "franchise_ml",
      sold,
      null,
      new Map(),
    );
    expect(icedOnly.badge).toBe("SOLD_OUT");
  });

  it("finds master groups, store prices and sold-out keys under the canonical id", () => {
    const stored = group(`{${G_SHOT.toUpperCase()}}`, "샷 추가", [["s1", "1샷", 500]], false);
    const lookup: OptionPriceLookup = {
      global: new Map([[`${G_SHOT}:s1`, 700]]),
      byMenu: new Map(),
    };
    const item = toKioskMenuItem(
      menu([stored]),
      lookup,
      "franchise_ml",
      new Set([`${G_SHOT}::s1`]),
      null,
      master([masterGroup(G_SHOT, "샷 추가", [["s1", "1샷", 600]])]),
    );
    expect(item.optionGroups[0].id).toBe(`{${G_SHOT.toUpperCase()}}`);
    expect(item.optionGroups[0].choices[0]).toMatchObject({ price: 700, isSoldOut: true });
  });

  it("ignores a store price for a group that is no longer a master group", () => {
    const lookup: OptionPriceLookup = {
      global: new Map([[`${G_SHOT}:s1`, 700]]),
      byMenu: new Map(),
    };
    const item = toKioskMenuItem(
      menu([group(G_SHOT, "샷 추가", [["s1", "1샷", 500]], false)]),
      lookup,
      "franchise_ml",
      new Set(),
      null,
      master([masterGroup(G_SYRUP, "시럽", [["y1", "바닐라", 300]])]),
    );
    expect(item.optionGroups[0].choices[0].price).toBe(500);
  });

  it("drops choices without a usable price", () => {
    const item = toKioskMenuItem(
      menu([
        group(
          G_SHOT,
          "샷 추가",
          [
            ["s1", "1샷", "1,500"],
            ["s2", "2샷", "1000"],
          ],
          false,
        ),
      ]),
      noPrices,
      "franchise_ml",
      new Set(),
      null,
      new Map(),
    );
    expect(item.optionGroups[0].choices.map((c) => c.id)).toEqual(["s2"]);
  });

  it("applies exposed choices: an empty list switches a group off, a new key adds a master group", () => {
    const exposed = { [G_SHOT]: [], [G_SYRUP]: ["y2", "y1"] };
    const item = toKioskMenuItem(
      menu([
        group(G_SHOT, "샷 추가", [["s1", "1샷", 500]], true),
        group(G_TEMP, "온도", [["t1", "Hot", 0]]),
      ]),
      noPrices,
      "franchise_ml",
      new Set(),
      exposed,
      master([
        masterGroup(G_SHOT, "샷 추가", [["s1", "1샷", 500]]),
        masterGroup(G_SYRUP, "시럽", [
          ["y1", "바닐라", 300],
          ["y2", "헤이즐넛", 300],
          ["y3", "카라멜", 300],
        ]),
      ]),
    );
    expect(item.optionGroups.map((g) => g.name)).toEqual(["온도", "시럽"]);
    expect(item.optionGroups[1].choices.map((c) => c.id)).toEqual(["y1", "y2"]);
    expect(item.optionGroups[1].display_type).toBeUndefined();
    // The required shot group is switched off, so it no longer blocks ordering.
    expect(item.badge).toBeUndefined();
  });

  it("reads slow items and the dining flags", () => {
    const row = toMenuWithStatus(
      {
        id: "m2",
        category_id: null,
        name: "콜드브루",
        price: "5000.4",
        options: null,
        store_menu_status: [{ store_id: "store-1", is_slow: true, allow_takeout: false }],
      },
      "store-1",
    );
    const item = toKioskMenuItem(row, noPrices, "franchise_ml", new Set(), null, new Map());
    expect(item).toMatchObject({
      isSlow: true,
      prepMinutes: 10,
      allowTakeout: false,
      allowDineIn: true,
      price: 5000,
    });
    expect(item.categoryIds).toEqual([]);
  });
});

describe("isMenuOrderable", () => {
  it("treats non-coffee size groups as plain required groups", () => {
    const groups = [{ name: "사이즈-Ice", required: true, choices: [] }];
    expect(isMenuOrderable(groups, "both", "coffee")).toBe(true);
    expect(isMenuOrderable(groups, "both", "non_coffee")).toBe(false);
  });
});

describe("toKioskMenuCategory", () => {
  it("fills defaults", () => {
    expect(toKioskMenuCategory({ id: "coffee", name: "커피" })).toEqual({
      id: "coffee",
      name: "커피",
      name_en: null,
      name_zh: null,
      name_ja: null,
      icon: "",
      is_drink: true,
    });
  });
});
