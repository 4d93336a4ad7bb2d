import { describe, expect, it } from "vitest";
import type { CompleteCartLine, CompleteRouteState } from "../shared/completeRoute";
import { createReceiptSnapshot } from "../shared/receiptSnapshot";
import {
  buildCardSlip,
  buildOrderTicketRequest,
  buildReceiptData,
  buildStampLines,
  withTemperaturePrefix,
  type ReceiptInput,
} from "./receiptAssembly";
import type { StoreReceiptInfo } from "./storeReceiptInfo";
import { storeReceiptInfoFromRow } from "./storeReceiptInfo";

const option = (choiceName: string, choiceNameKo = choiceName) => ({ choiceName, choiceNameKo });
const latte: CompleteCartLine = {
  name: "Latte",
  nameKo: "카페라떼",
  qty: 2,
  basePrice: 4000,
  optionPrice: 500,
  options: [option("Extra shot", "샷 추가"), option("ICE", "ICED")],
};
const bagel: CompleteCartLine = {
  name: "贝果",
  nameKo: "",
  qty: 1,
  basePrice: 3000,
  optionPrice: 0,
  options: [],
};

const store: StoreReceiptInfo = {
  name: "페르나빅 커피 성수점",
  address: "서울특별시 성동구 연무장길 41 1층",
  phone: "02-6203-1024",
  bizNumber: "",
  ownerName: "김민준",
  wifiSsid: "PERNAVIK_GUEST",
  wifiPassword: "coffee2580",
};

function input(
  route: Partial<CompleteRouteState>,
  extra: Partial<ReceiptInput> = {},
): ReceiptInput {
  return {
    orderNumber: "A-017",
    route: { orderNumber: "A-017", totalAmount: 12000, ...route } as CompleteRouteState,
    cartLines: [latte, bagel],
    cartTotal: 12000,
    pagerNumber: null,
    store: null,
    savedStoreName: null,
    terminalNo: "K1",
    billNo: "000001",
    ...extra,
  };
}

describe("buildReceiptData", () => {
  it("prints the cart when the route state carries no snapshot", () => {
    const data = buildReceiptData(
      input({ totalAmount: undefined, paymentMethod: "card" }, { cartTotal: 4500 }),
    );
    expect(data).toEqual({
      order_number: "A-017",
      items: [
        {
          name: "(ICED)카페라떼",
          qty: 2,
          price: 4500,
          unit_price: 4500,
          discount: 0,
          options: "샷 추가",
        },
        { name: "贝果", qty: 1, price: 3000, unit_price: 3000, discount: 0 },
      ],
      subtotal: 4500,
      discount: 0,
      total: 4500,
      vat_taxable: 4091,
      vat: 409,
      payment_method: "신용카드",
      store_name: "Pernavik Coffee",
      pos_no: "K1",
      bill_no: "000001",
      payments: [{ label: "신용카드", amount: 4500 }],
    });
  });

  it("prints the snapshot with the voucher as a payment and the detail lines in order", () => {
    const snapshot = createReceiptSnapshot(
      [{ name: "Latte", qty: 1, unitPrice: 8000, options: "ICE, Extra shot" }],
      8000,
      5000,
      [{ label: "기프티콘", amount: 5000 }],
      3000,
      { label: "기프티콘", usedAmount: 5000, balanceAfter: 0, additionalPaymentAmount: 3000 },
    );
    const data = buildReceiptData(
      input(
        {
          totalAmount: 3000,
          paymentMethod: "easy",
          receiptSnapshot: snapshot,
          cashReceiptDetailLines: ["─ 현금영수증 승인내역 ─", 7 as unknown as string],
          stamp: { success: true, added: 1, currentCount: 10, targetCount: 10, isCompleted: true },
        },
        { pagerNumber: 12, store, savedStoreName: "저장된 이름" },
      ),
    );
    expect(data).toMatchObject({
      items: [{ name: "(ICE)Latte", qty: 1, price: 8000, unit_price: 8000, options: "Extra shot" }],
      subtotal: 8000,
      discount: 0,
      total: 8000,
      vat: 727,
      vat_taxable: 7273,
      payment_method: "간편결제",
      store_name: "페르나빅 커피 성수점",
      store_address: "서울특별시 성동구 연무장길 41 1층",
      store_phone: "02-6203-1024",
      store_owner: "김민준",
      payments: [
        { label: "기프티콘", amount: 5000 },
        { label: "간편결제", amount: 3000 },
      ],
      payment_details: [
        "진동벨 12",
        "─ 현금영수증 승인내역 ─",
        "─ 기프티콘 사용내역 ─",
        "기프티콘 사용액 5,000원",
        "승인 후 잔액 0원",
        "추가 결제액 3,000원",
        "스탬프 적립: +1개 (누적 10/10)",
        "🎉 스탬프 보상 쿠폰이 발급되었습니다",
      ],
    });
    // Empty store fields and the voucher's discount line are left out.
    expect(data).not.toHaveProperty("store_biz_number");
    expect(data).not.toHaveProperty("discount_lines");
    expect(data).not.toHaveProperty("card_slip");
  });

  it("takes an empty snapshot as it is, without falling back to the cart", () => {
    const snapshot = createReceiptSnapshot([], 0, 0, [{ label: "쿠폰", amount: 500 }], 0);
    const data = buildReceiptData(input({ receiptSnapshot: snapshot }));
    expect(data.items).toEqual([]);
    expect(data.discount_lines).toEqual([{ label: "쿠폰", amount: 500 }]);
    expect(data.payments).toEqual([]);
  });

  it.each([
    ["the saved store name without a store row", null, " 성수점 ", "성수점"],
    ["the store row's name before the saved one", store, "저장된 이름", "페르나빅 커피 성수점"],
    ["the default without either", null, null, "Pernavik Coffee"],
  ])("names the store: %s", (_what, info, saved, name) => {
    expect(buildReceiptData(input({}, { store: info, savedStoreName: saved })).store_name).toBe(
      name,
    );
  });

  it.each([
    [{ paymentMethod: "store_prepaid" }, null, "선불카드"],
    [{}, "easy", "간편결제"],
    [
      { paymentMethod: "card", b2bAllocations: [{}], b2bAdditionalPaymentAmount: 500 },
      null,
      "혼합 결제",
    ],
    [
      { paymentMethod: "card", b2bAllocations: [{}], b2bAdditionalPaymentAmount: 0 },
      null,
      "임직원 복지포인트",
    ],
    [{ paymentMethod: "card", b2bAllocations: [] }, null, "신용카드"],
  ])("labels the payment of %j (active order %j) as %j", (route, active, label) => {
    const data = buildReceiptData(input(route, { fallbackPaymentMethod: active }));
    expect(data.payment_method).toBe(label);
    expect(data.payments).toEqual([{ label, amount: 12000 }]);
  });
});

describe("buildCardSlip", () => {
  const approval = (raw: Record<string, string>) => ({
    success: true,
    approval_no: "23104105",
    card_name: "롯데카드",
    card_no: "5137-****-****-763*",
    raw_response: raw,
  });

  it.each([
    ["RS11 first", { RS11: "비씨카드", RS13: "국민카드" }, "비씨카드"],
    ["RS13 without RS11", { RS11: "  ", RS13: "국민카드" }, "국민카드"],
    ["the card name without either", {}, "롯데카드"],
  ])("takes the acquirer from %s", (_what, raw, acquirer) => {
    expect(buildCardSlip(approval(raw), 3600)).toEqual({
      card_no: "5137-****-****-763*",
      installment: "일시불",
      card_company: "롯데카드",
      acquirer,
      approval_no: "23104105",
      amount: 3600,
      message: "KICC전송",
    });
  });

  it.each([undefined, { success: false, approval_no: "1" }, { success: "true" }])(
    "prints no slip for %j",
    (result) => {
      expect(buildCardSlip(result, 3600)).toBeUndefined();
    },
  );
});

describe("buildStampLines", () => {
  it.each([
    [
      { success: true, added: 2, currentCount: 7, targetCount: 10 },
      ["스탬프 적립: +2개 (누적 7/10)"],
    ],
    [{ success: true, added: 1 }, ["스탬프 적립: +1개 (누적 ?/?)"]],
    [{ success: true, added: 0, currentCount: 7 }, []],
    [{ success: false, added: 2, error: "NO_MEMBER" }, []],
    [undefined, []],
  ])("writes %j as %j", (stamp, lines) => {
    expect(buildStampLines(stamp)).toEqual(lines);
  });
});

describe("withTemperaturePrefix", () => {
  it.each([
    ["Latte", ["ICE", "Extra shot"], { name: "(ICE)Latte", options: "Extra shot" }],
    ["Latte", ["Extra shot", "ICE"], { name: "(ICE)Latte", options: "Extra shot" }],
    ["Latte", [" Large ", "HOT", "ICE"], { name: "(HOT)Latte", options: "Large, ICE" }],
    ["라떼", ["따뜻한 우유"], { name: "(따뜻한 우유)라떼" }],
    ["Tea", ["Large", " "], { name: "Tea", options: "Large" }],
    ["Tea", [], { name: "Tea" }],
  ])("prints %j with %j as %j", (name, options, expected) => {
    expect(withTemperaturePrefix(name, options)).toEqual(expected);
  });
});

describe("buildOrderTicketRequest", () => {
  it("puts the pager first, then the cart lines, with the store's Wi-Fi", () => {
    expect(
      buildOrderTicketRequest({
        orderNumber: "A-017",
        cartLines: [latte, bagel],
        pagerNumber: 12,
        store,
        messageImageEnabled: true,
      }),
    ).toEqual({
      orderNumber: "A-017",
      items: [
        { name: "진동벨 12", qty: 1 },
        { name: "(ICED)카페라떼", qty: 2, options: "샷 추가" },
        { name: "贝果", qty: 1 },
      ],
      messageImageEnabled: true,
      wifiSsid: "PERNAVIK_GUEST",
      wifiPassword: "coffee2580",
    });
  });

  it("sends no Wi-Fi key without a store row or without a network name", () => {
    for (const info of [null, { ...store, wifiSsid: "", wifiPassword: "" }]) {
      const r = buildOrderTicketRequest({
        orderNumber: "A-017",
        cartLines: [],
        pagerNumber: null,
        store: info,
        messageImageEnabled: false,
      });
      expect(r).toEqual({ orderNumber: "A-017", items: [], messageImageEnabled: false });
    }
  });
});

describe("storeReceiptInfoFromRow", () => {
  it.each([
    [
      { road_address: " 연무장길 41 ", detail_address: "1층", address: "성수동" },
      "연무장길 41 1층",
    ],
    [{ road_address: "연무장길 41", detail_address: "  " }, "연무장길 41"],
    [{ road_address: null, detail_address: "1층", address: " 성수동 " }, "성수동"],
    [{}, ""],
  ])("writes the address of %j as %j", (row, address) => {
    expect(storeReceiptInfoFromRow(row, null).address).toBe(address);
  });

  it("names the store from the row, else the saved name, and reads null columns as empty", () => {
    expect(storeReceiptInfoFromRow({ name: null, phone: null, wifi_ssid: null }, "성수점")).toEqual(
      {
        name: "성수점",
        address: "",
        phone: "",
        bizNumber: "",
        ownerName: "",
        wifiSsid: "",
        wifiPassword: "",
      },
    );
  });
});
