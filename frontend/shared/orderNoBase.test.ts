import { afterEach, describe, expect, it, vi } from "vitest";
import { ORDER_NO_BASE_KEY, readOrderNoBase, saveOrderNoBase } from "./orderNoBase";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("readOrderNoBase", () => {
  it.each([
    ["300", 300],
    ["300abc", 300],
    [" 1200", 1200],
    ["100", 100],
    ["50", null],
    ["0", null],
    ["-300", null],
    ["250", null],
    ["", null],
    ["abc", null],
  ])("reads the stored text %j as %s", (stored, base) => {
    localStorage.setItem(ORDER_NO_BASE_KEY, stored);
    expect(readOrderNoBase()).toBe(base);
  });

  it("answers null when nothing is stored or storage fails", () => {
    expect(readOrderNoBase()).toBeNull();
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    expect(readOrderNoBase()).toBeNull();
  });
});

describe("saveOrderNoBase", () => {
  it.each([250, 50, 0, -100, 300.5, Number.NaN, Number.POSITIVE_INFINITY, 1e21])(
    "refuses %s and leaves the stored base",
    (value) => {
      localStorage.setItem(ORDER_NO_BASE_KEY, "500");
      expect(saveOrderNoBase(value)).toBe(false);
      expect(localStorage.getItem(ORDER_NO_BASE_KEY)).toBe("500");
    },
  );

  it("stores a multiple of 100 as decimal text, and null goes back to the shared numbering", () => {
    expect(saveOrderNoBase(300)).toBe(true);
    expect(localStorage.getItem(ORDER_NO_BASE_KEY)).toBe("300");
    expect(readOrderNoBase()).toBe(300);
    expect(saveOrderNoBase(null)).toBe(true);
    expect(localStorage.getItem(ORDER_NO_BASE_KEY)).toBeNull();
  });

  it("lets a storage failure reach the caller", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    expect(() => saveOrderNoBase(300)).toThrow("QuotaExceededError");
  });
});
