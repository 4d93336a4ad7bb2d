import { afterEach, describe, expect, it, vi } from "vitest";
import { formatAmount } from "./format";

describe("formatAmount", () => {
  afterEach(() => vi.restoreAllMocks());
  it.each([
    [0, "0"],
    [999, "999"],
    [5000, "5,000"],
    [-1500, "-1,500"],
    [1234567, "1,234,567"],
  ])("%d → %s even where the locale has no grouping", (amount, text) => {
    vi.spyOn(Number.prototype, "toLocaleString").mockImplementation(function (this: number) {
      return String(this);
    });
    expect(formatAmount(amount)).toBe(text);
  });
});
