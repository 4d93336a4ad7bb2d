import { describe, expect, it } from "vitest";
import { normalizePaymentMethodConfig } from "../../shell/storeConnection/paymentMethodConfig";
import { methodChoice, payButtonState, type PayButtonInput } from "./methods";

const base: PayButtonInput = {
  hasItems: true,
  creating: false,
  locked: false,
  paymentBlock: null,
  sideEffectBlock: null,
  startupReleased: true,
  online: true,
  requireEmployeeNumber: false,
  method: "card",
  brand: null,
  amount: 9_300,
  processingLabel: "주문 처리 중...",
  previousPaymentLabel: "이전 결제를 확인하고 있습니다…",
  cardLabel: (a) => `💳 ${a.toLocaleString("en-US")}원 결제하기`,
  formatAmount: (a) => a.toLocaleString("en-US"),
};

describe("the pay button", () => {
  it.each([
    ["a card sale", {}, "💳 9,300원 결제하기", false],
    ["store credit", { method: "store_prepaid" }, "💰 선결제 9,300원", false],
    [
      "a simple payment with its brand",
      { method: "easy", brand: "kakaopay" },
      "📱 카카오페이 9,300원",
      false,
    ],
    ["a simple payment without a brand", { method: "easy" }, "📱 결제수단을 선택해 주세요", true],
    ["nothing to pay", { amount: 0 }, "🎁 0원 주문 완료하기", false],
    ["a running step", { locked: true }, "주문 처리 중...", true],
    ["a side-effect block", { sideEffectBlock: "x" }, "⚠ 직원 확인 전 추가 결제 불가", true],
    [
      "the employee gate offline",
      { online: false, requireEmployeeNumber: true },
      "⚠ 인터넷 연결 복구 후 주문 가능",
      true,
    ],
    ["a payment block", { paymentBlock: "x" }, "💳 9,300원 결제하기", true],
    [
      "the start-up release still running",
      { startupReleased: false },
      "이전 결제를 확인하고 있습니다…",
      true,
    ],
    ["an empty cart", { hasItems: false }, "💳 9,300원 결제하기", true],
  ] as const)("%s", (_n, over, label, disabled) => {
    const state = payButtonState({ ...base, ...over });
    expect([state.label, state.disabled]).toEqual([label, disabled]);
  });
});

describe("the methods at this kiosk", () => {
  it("offers card, simple payments and store credit, store credit's shortcut only online", () => {
    const config = normalizePaymentMethodConfig({
      kiosk: { hotkey: { method: "store_prepaid", label: "회원 선결제" } },
    });
    expect(methodChoice(config, true).visible.map((m) => m.key)).toEqual([
      "card",
      "easy",
      "store_prepaid",
    ]);
    expect(methodChoice(config, true).hotkey?.label).toBe("회원 선결제");
    expect(methodChoice(config, false).hotkey).toBeNull();
  });

  it("offers a simple-payment shortcut with its brand", () => {
    const config = normalizePaymentMethodConfig({
      kiosk: { hidden: ["card"], hotkey: { method: "easy", label: "카카오", brand: "kakaopay" } },
    });
    const choice = methodChoice(config, true);
    expect(choice.visible.map((m) => m.key)).toEqual(["easy", "store_prepaid"]);
    expect(choice.hotkey).toMatchObject({ method: "easy", brand: "kakaopay" });
  });
});
