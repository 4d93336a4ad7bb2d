import { describe, expect, it } from "vitest";
import {
  filterVisiblePaymentMethods,
  normalizePaymentMethodConfig,
  resolvePaymentHotkey,
} from "./paymentMethodConfig";

const empty = { hidden: [], hotkey: null };

describe("payment-method configuration", () => {
  it.each([null, undefined, 3, "x", [], [{ kiosk: {} }]])(
    "normalises %j to nothing hidden",
    (raw) => {
      expect(normalizePaymentMethodConfig(raw)).toEqual({
        kiosk: empty,
        pos: empty,
        app: empty,
        table_order: empty,
      });
    },
  );

  it.each([
    [{ hidden: ["card", "nope", 3, "card", "easy"] }, { hidden: ["card", "easy"], hotkey: null }],
    [{ hotkey: { method: "card", label: "   " } }, empty],
    [{ hotkey: { label: "빠른 결제" } }, empty],
    [
      { hotkey: { method: "card", label: "x".repeat(40) } },
      { hidden: [], hotkey: { method: "card", label: "x".repeat(30) } },
    ],
    [
      { hotkey: { method: "easy", label: "위챗", brand: "wechatpay" } },
      { hidden: [], hotkey: { method: "easy", label: "위챗" } },
    ],
    [
      { hotkey: { method: "card", label: "카드", brand: "kakaopay" } },
      { hidden: [], hotkey: { method: "card", label: "카드" } },
    ],
    [
      { hotkey: { method: "easy", label: " 카카오 ", brand: "kakaopay" } },
      { hidden: [], hotkey: { method: "easy", label: "카카오", brand: "kakaopay" } },
    ],
    [
      { hidden: ["card"], hotkey: { method: "card", label: "카드" } },
      { hidden: ["card"], hotkey: null },
    ],
    [[1, 2], empty],
  ])("kiosk entry %j becomes %j", (kiosk, want) => {
    const config = normalizePaymentMethodConfig({ kiosk, other: { hidden: ["card"] } });
    expect(config.kiosk).toEqual(want);
    expect(Object.keys(config)).toEqual(["kiosk", "pos", "app", "table_order"]);
  });

  it("never hides every method and offers a hotkey only for an available method", () => {
    const methods = [{ key: "card" }, { key: "easy" }, { key: "store_prepaid" }];
    const all = normalizePaymentMethodConfig({
      kiosk: { hidden: ["card", "easy", "store_prepaid"] },
    });
    expect(filterVisiblePaymentMethods(methods, all, "kiosk")).toEqual(methods);
    const some = normalizePaymentMethodConfig({
      kiosk: { hidden: ["easy"], hotkey: { method: "store_prepaid", label: "선불" } },
    });
    expect(filterVisiblePaymentMethods(methods, some, "kiosk").map((m) => m.key)).toEqual([
      "card",
      "store_prepaid",
    ]);
    expect(resolvePaymentHotkey(some, "kiosk", ["card", "store_prepaid"])?.label).toBe("선불");
    expect(resolvePaymentHotkey(some, "kiosk", ["card"])).toBeNull();
  });
});
