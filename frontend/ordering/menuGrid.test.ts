import { describe, expect, it } from "vitest";
import type { KioskMenuItem } from "./menuRecords";
import {
  categoryItems,
  displayPrice,
  layoutPage,
  pagedMenuRows,
  tabCategories,
  visibleItems,
} from "./menuGrid";

const item = (id: string, extra: Partial<KioskMenuItem> = {}) =>
  ({
    id,
    categoryIds: ["coffee"],
    price: 4500,
    allowDineIn: true,
    allowTakeout: true,
    ...extra,
  }) as KioskMenuItem;

describe("paged grid", () => {
  it.each([
    [891, false, 2],
    [892, false, 3],
    [595, false, 1],
    [596, false, 2],
    [681, true, 2],
    [682, true, 3],
    [455, true, 1],
    [456, true, 2],
  ])("%d px (compact %s) holds %d rows", (h, compact, rows) => {
    expect(pagedMenuRows(h, compact)).toBe(rows);
  });

  it("estimates before the first measurement and fills the first page", () => {
    const items = Array.from({ length: 20 }, (_, i) => i);
    const l = layoutPage(items, 0, 0, 1920, false);
    expect(l.rows).toBe(3);
    expect(l.items).toHaveLength(12);
  });

  it("puts a thirteenth item alone on a second page at its natural height", () => {
    const items = Array.from({ length: 13 }, (_, i) => i);
    const l = layoutPage(items, 5, 900, 1920, false);
    expect(l).toMatchObject({ pageCount: 2, page: 1, items: [12], rowsUsed: 1, stretch: false });
    expect(layoutPage(items.slice(0, 12), 0, 900, 1920, false).pageCount).toBe(1);
  });

  it("shrinks cards when the space per card is tight", () => {
    const l = layoutPage(
      Array.from({ length: 8 }, (_, i) => i),
      0,
      600,
      1000,
      false,
    );
    expect(l.rowsUsed).toBe(2);
    expect(l.spacePerCard).toBe(282);
    expect(l.tight).toEqual({ pictureHeight: 135, textMinHeight: 141 });
  });
});

describe("visible items and tabs", () => {
  const menus = [
    item("a", { allowTakeout: false }),
    item("b", { categoryIds: ["tea"] }),
    item("sold", { badge: "SOLD_OUT" }),
    item("c"),
  ];
  it("hides everything for takeout until takeout prices are usable", () => {
    expect(visibleItems(menus, true, "loading")).toEqual([]);
    expect(visibleItems(menus, true, "cached").map((m) => m.id)).toEqual(["b", "sold", "c"]);
    expect(visibleItems(menus, false, "error").map((m) => m.id)).toEqual(["a", "b", "sold", "c"]);
  });
  it("shows tabs with visible items only and puts sold-out items last", () => {
    const cats = [
      { id: "coffee", is_drink: true },
      { id: "tea", is_drink: true },
      { id: "empty", is_drink: false },
    ] as never[];
    expect(tabCategories(cats, menus).map((c: { id: string }) => c.id)).toEqual(["coffee", "tea"]);
    expect(categoryItems(menus, "coffee", { coffee: ["sold", "c"] }).map((m) => m.id)).toEqual([
      "c",
      "a",
      "sold",
    ]);
  });
  it("prices takeout from the map and falls back to the own price", () => {
    const prices = new Map([["a", 4000]]);
    expect(displayPrice(item("a"), true, prices)).toBe(4000);
    expect(displayPrice(item("b"), true, prices)).toBe(4500);
    expect(displayPrice(item("a"), false, prices)).toBe(4500);
  });
});
