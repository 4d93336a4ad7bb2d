import { describe, expect, it } from "vitest";
import {
  capDiscountGroupEntries,
  sumDiscountGroupEntries,
  type DiscountGroupEntry,
} from "./discountGroups";

const entry = (
  code: string,
  quotedDiscount: number,
  discount = quotedDiscount,
): DiscountGroupEntry => ({
  code,
  discount,
  quotedDiscount,
  label: "한빛전자",
  dailyLimit: null,
  usedToday: 0,
  authorizationToken: `token-${code}`,
  authorizationExpiresAt: null,
});

const capped = (entries: DiscountGroupEntry[], available: number) =>
  capDiscountGroupEntries(entries, available).map((e) => [e.code, e.quotedDiscount, e.discount]);

describe("capDiscountGroupEntries", () => {
  it("serves earlier codes first and gives a later one what is left", () => {
    const three = [entry("A", 4000), entry("B", 4000), entry("C", 4000)];
    expect(capped(three, 10000)).toEqual([
      ["A", 4000, 4000],
      ["B", 4000, 4000],
      ["C", 4000, 2000],
    ]);
    expect(sumDiscountGroupEntries(capDiscountGroupEntries(three, 10000))).toBe(10000);
  });

  it.each([
    ["drops a code once the cap is reached exactly", [4000, 6000, 1000], 10000, [4000, 6000]],
    ["drops every code with nothing available", [4000], 0, []],
    ["drops a code quoted at nothing", [0, 3000], 10000, [3000]],
    ["truncates a fractional cap and quote", [999.9, 500], 1200.9, [999, 201]],
    ["counts a negative cap as nothing", [1000], -1, []],
    ["counts a cap that is no number as nothing", [1000], Number.NaN, []],
    ["counts a negative quote as nothing", [-500, 700], 10000, [700]],
  ])("%s", (_what, quotes, available, discounts) => {
    const entries = quotes.map((q, i) => entry(`C${i}`, q));
    expect(capDiscountGroupEntries(entries, available).map((e) => e.discount)).toEqual(discounts);
  });

  it("caps anew from the quote, not from an earlier capped discount", () => {
    const reopened = [entry("A", 4000, 4000), entry("B", 4000, 1000)];
    expect(capped(reopened, 20000)).toEqual([
      ["A", 4000, 4000],
      ["B", 4000, 4000],
    ]);
  });

  it("falls back to the discount when no quote is held", () => {
    const old = { ...entry("A", 0, 2500), quotedDiscount: undefined as unknown as number };
    expect(capped([old], 10000)).toEqual([["A", 2500, 2500]]);
  });

  it("keeps the rest of an entry as it was", () => {
    const [kept] = capDiscountGroupEntries([{ ...entry("A", 4000), usedToday: 6000 }], 3000);
    expect(kept).toEqual({ ...entry("A", 4000, 3000), usedToday: 6000 });
  });
});

describe("sumDiscountGroupEntries", () => {
  it("adds the discounts, counting unreadable ones as nothing", () => {
    expect(sumDiscountGroupEntries([])).toBe(0);
    expect(sumDiscountGroupEntries([{ discount: 4000 }, { discount: 2000 }])).toBe(6000);
    expect(sumDiscountGroupEntries([{ discount: 4000 }, { discount: Number.NaN }])).toBe(4000);
  });
});
