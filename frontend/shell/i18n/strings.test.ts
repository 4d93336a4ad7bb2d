import { describe, expect, it } from "vitest";
import { LANGUAGE_CODES, UI_STRINGS, categoryLabelFromTable, orderStatusLabel } from "./index";

type Entry = string | ((...args: never[]) => string);

/** path → entry, in table order. */
function flatten(table: object, prefix = ""): Array<[string, Entry]> {
  return Object.entries(table).flatMap(([key, value]) =>
    typeof value === "object" && value !== null
      ? flatten(value, `${prefix}${key}.`)
      : [[`${prefix}${key}`, value as Entry] as [string, Entry]],
  );
}

describe("language tables", () => {
  const korean = flatten(UI_STRINGS.ko);

  it("holds 280 entries in Korean", () => expect(korean).toHaveLength(280));

  it.each(LANGUAGE_CODES)(
    "%s has the Korean table's entries, order and formatter arities",
    (code) => {
      const table = flatten(UI_STRINGS[code]);
      expect(table.map(([path]) => path)).toEqual(korean.map(([path]) => path));
      for (const [i, [path, entry]] of table.entries()) {
        const ref = korean[i][1];
        expect(typeof entry, path).toBe(typeof ref);
        if (typeof entry === "function")
          expect(entry.length, path).toBe((ref as () => string).length);
        else expect((entry as string).trim(), path).not.toBe("");
      }
    },
  );

  // Kept for no screen, but part of every table, so that a screen can take them up in any language.
  it.each(LANGUAGE_CODES)("%s carries the entries no screen reads", (code) => {
    const table = new Map(flatten(UI_STRINGS[code]));
    for (const path of [
      "pager.title",
      "pager.backspace",
      "menu.slowBadge",
      "payment.methodCoupon",
      "payment.methodPoint",
      "payment.couponSubCoupon",
      "payment.couponSubVoucher",
      "payment.couponSubEmployee",
      "simplePay.scanTitle",
      "simplePay.scanDesc",
      "simplePay.processing",
      "simplePay.processingDesc",
      "payProcess.processingDesc",
      "accessibility.seniorModeDesc",
      "accessibility.voiceUnsupported",
      "settings.storeInfo",
    ]) {
      const entry = table.get(path);
      expect(typeof entry, path).toBe("string");
      expect((entry as string).trim(), path).not.toBe("");
    }
  });

  it.each([
    ["ko", "4,500원", "+4,500원", "💳 4,500원 결제하기"],
    ["en", "₩4,500", "+₩4,500", "💳 Pay ₩4,500"],
    ["zh", "₩4,500", "+₩4,500", "💳 支付 ₩4,500"],
    ["ja", "₩4,500", "+₩4,500", "💳 ₩4,500を支払う"],
  ] as const)("%s writes 4500 as money", (code, currency, plus, pay) => {
    const t = UI_STRINGS[code];
    expect(t.menu.currency(4500)).toBe(currency);
    expect(t.option.pricePlus(4500)).toBe(plus);
    expect(t.payment.payButton(4500)).toBe(pay);
  });

  it.each([
    ["layout.idleCountdown", UI_STRINGS.ko.layout.idleCountdown(42), "42초 후 처음 화면"],
    ["layout.idleCountdown en", UI_STRINGS.en.layout.idleCountdown(42), "Home in 42s"],
    [
      "menu.tts.cartAdded",
      UI_STRINGS.ko.menu.tts.cartAdded("크루아상", 2, "7,000원"),
      "크루아상 2잔, 장바구니에 담겼습니다. 합계 7,000원.",
    ],
    ["complete.stampOwned", UI_STRINGS.en.complete.stampOwned(3, 10), "3 / 10 stamps total"],
    [
      "simplePay.tts.scan",
      UI_STRINGS.ko.simplePay.tts.scan("카카오페이", "4,500원"),
      "카카오페이 결제. 카카오페이 앱의 결제 바코드를 바코드 리더기에 스캔해 주세요. 합계 4,500원.",
    ],
    ["simplePay.success", UI_STRINGS.ko.simplePay.success, "결제가 완료되었습니다"],
    ["gifticon.applyAmount", UI_STRINGS.ko.gifticon.applyAmount("8,500"), "8,500원 사용 →"],
    [
      "complete.tts.pageEntry",
      UI_STRINGS.ko.complete.tts.pageEntry("A-042", "약 10분"),
      "주문이 완료되었습니다. 주문 번호 A-042. 예상 대기 시간 약 10분.",
    ],
  ])("%s", (_name, got, want) => expect(got).toBe(want));

  it("speaks the card dialog's Korean texts", () => {
    const p = UI_STRINGS.ko.payProcess;
    expect([
      p.insertCard,
      p.insertDesc,
      p.processing,
      p.success,
      p.successDesc,
      p.error,
      p.cancelled,
      p.cancelledDesc,
      p.retry,
      p.cancel,
      p.tts.insert("4,500원"),
      p.tts.processing,
      p.tts.success,
      p.tts.error("한도 초과"),
      p.tts.cancelled,
    ]).toEqual([
      "카드를 투입해 주세요",
      "IC칩이 앞쪽을 향하도록 넣어주세요\n삼성/애플페이는 단말기에 태그해주세요",
      "결제 승인 중...",
      "결제가 완료되었습니다",
      "주문번호를 확인해 주세요",
      "결제 실패",
      "결제가 취소되었습니다",
      "다시 결제하시려면 '다시 시도'를 눌러 주세요.",
      "다시 시도",
      "결제 취소",
      "카드를 단말기에 넣어 주세요. 결제 금액 4,500원.",
      "결제를 승인하고 있습니다. 잠시만 기다려 주세요.",
      "결제가 완료되었습니다.",
      "결제에 실패했습니다. 한도 초과",
      "결제가 취소되었습니다.",
    ]);
  });

  // The screens' own words in Korean, where the ordering and completion screens fix them.
  it.each([
    ["idle.ctaSub", "여기를 눌러"],
    ["idle.slidePrev", "이전 화면"],
    ["idle.slideNext", "다음 화면"],
    ["idle.slidePause", "자동 전환 멈추기"],
    ["idle.slidePlay", "자동 전환 다시 시작"],
    ["idle.touchHint", "화면을 터치해서 시작하세요"],
    ["takeoutNotice.close", "닫기"],
    ["payment.dineIn", "매장 식사"],
    ["menu.prevPage", "← 이전"],
    ["menu.nextPage", "다음 →"],
    ["menu.slowWarning.title", "잠깐!"],
    ["option.noOptions", "선택 가능한 옵션이 없습니다."],
    ["option.totalAmount", "합계 금액"],
    ["option.addToCart", "🛒 장바구니 담기"],
    ["complete.subtitle", "영수증의 주문번호를 확인해 주세요"],
    ["complete.estimatedWait", "예상 대기시간"],
    ["complete.goHome", "🏠 처음으로 돌아가기"],
    ["complete.printDone", "🖨 영수증 출력 완료"],
    ["complete.printReceipt", "🖨 영수증 출력"],
  ])("%s reads %s", (path, want) => {
    expect(new Map(korean).get(path)).toBe(want);
  });

  it("falls back to the data for unknown categories and statuses", () => {
    const t = UI_STRINGS.en;
    expect(categoryLabelFromTable(t, "cat3", "티")).toBe("Tea / Ade");
    expect(categoryLabelFromTable(t, "seasonal", "시즌 한정")).toBe("시즌 한정");
    expect(orderStatusLabel(UI_STRINGS.ko, "ready")).toBe("제조 완료");
    expect(orderStatusLabel(UI_STRINGS.ko, "refunded")).toBe("refunded");
    expect(orderStatusLabel(UI_STRINGS.ko, "toString")).toBe("toString");
  });
});
