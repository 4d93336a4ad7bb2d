import { afterEach, describe, expect, it } from "vitest";
import {
  normalizeIdleSlideSeconds,
  normalizeKioskOrderWaitMinutes,
  readKioskOrderWaitMinutes,
  saveKioskOrderWaitMinutes,
  settingsFromRow,
} from "./storeSettings";

const STORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

describe("store settings rules", () => {
  afterEach(() => localStorage.clear());

  it.each([
    [1, 10],
    [61, 10],
    ["5", 10],
    [2.5, 2.5],
    [2, 2],
    [60, 60],
    [null, 10],
  ])("slide seconds %j → %j", (v, want) => expect(normalizeIdleSlideSeconds(v)).toBe(want));

  it.each([
    [7.5, 10],
    [121, 10],
    [0, 0],
    ["15", 15],
    ["", 10],
    [null, 10],
    [-1, 10],
    ["abc", 10],
  ])("wait minutes %j → %j", (v, want) => expect(normalizeKioskOrderWaitMinutes(v)).toBe(want));

  it.each([
    ["15", 15],
    ["121", 10],
    ["-1", 10],
    ["2.5", 10],
    ["abc", 10],
    [null, 10],
  ])("cached wait minutes %j read back as %j", (cached, want) => {
    if (cached !== null) localStorage.setItem(`kiosk.orderWaitMinutes:${STORE}`, cached);
    expect(readKioskOrderWaitMinutes(STORE)).toBe(want);
  });

  it("caches saved wait minutes as decimal text", () => {
    expect(saveKioskOrderWaitMinutes(STORE, 45)).toBe(45);
    expect(localStorage.getItem(`kiosk.orderWaitMinutes:${STORE}`)).toBe("45");
    expect(readKioskOrderWaitMinutes(null)).toBe(10);
  });

  it("takes from a realtime row only the columns it carries", () => {
    expect(
      settingsFromRow({ kiosk_pager_enabled: "true", order_mode: "takeout_only", name: "x" }),
    ).toEqual({
      kioskPagerEnabled: false,
      orderMode: "takeout_only",
    });
    expect(settingsFromRow({ order_mode: "weird" })).toEqual({ orderMode: "default" });
  });
});
