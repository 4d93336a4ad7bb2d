// What the customer reads when the server's checks refuse a payment.

type Row = readonly [readonly string[], string];

function firstMatch(rows: readonly Row[], error: string): string | null {
  const upper = error.toUpperCase();
  for (const [needles, text] of rows) if (needles.some((n) => upper.includes(n))) return text;
  return null;
}

const CART_ROWS: readonly Row[] = [
  [
    ["PRICE_MISMATCH", "PRICE_NOT_CONFIGURED"],
    "메뉴 가격이 변경되었습니다. 카트를 비우고 최신 가격으로 다시 담아 주세요.",
  ],
  [
    ["OPTION_CHOICE_ID_REQUIRED", "OPTION_GROUP_ID_REQUIRED"],
    "카트의 옵션 정보가 오래되었습니다. 메뉴를 다시 담아 주세요.",
  ],
  [
    ["OPTION_SOLD_OUT"],
    "선택한 옵션 중 품절된 항목이 있습니다. 카트에서 해당 옵션을 변경해 주세요.",
  ],
  [["MENU_SOLD_OUT"], "선택한 메뉴 중 품절된 상품이 있습니다. 카트에서 해당 상품을 제거해 주세요."],
];

/** The text for a refusal of `validate_cart_for_payment`. */
export function cartCheckErrorText(error: unknown, pickupType: "takeout" | "store"): string {
  const text = typeof error === "string" ? error : String(error ?? "");
  const known = firstMatch(CART_ROWS, text);
  if (known) return known;
  if (text.toUpperCase().includes("MENU_NOT_AVAILABLE_FOR_PICKUP_TYPE")) {
    const word = pickupType === "takeout" ? "포장" : "매장 취식";
    return `선택한 메뉴 중 현재 ${word}이 중지된 상품이 있습니다. 카트에서 제거해 주세요.`;
  }
  return `결제를 진행할 수 없습니다 (${text}). 다시 시도해 주세요.`;
}

const COUPON_ROWS: readonly Row[] = [
  [
    ["COUPON_ALLOCATION", "COUPON_LINE_NOT_ELIGIBLE"],
    "메뉴 1개당 쿠폰 1장만 사용할 수 있습니다. 쿠폰 수를 확인해 주세요.",
  ],
  [
    ["INVALID_STAMP_REWARD_COUPON_SET", "STAMP_COUPON_OWNER_MISMATCH"],
    "선택하신 스탬프 쿠폰을 이 주문에 사용할 수 없습니다. 쿠폰을 다시 선택하거나 직원을 호출해 주세요.",
  ],
  [
    ["STAMP_COUPON_EXCEEDS_ELIGIBLE_ITEMS"],
    "스탬프 쿠폰으로 교환할 수 있는 음료가 주문에 없습니다. 쿠폰을 빼거나 음료를 담아 주세요.",
  ],
  [
    ["USER_COUPON_REDEEMED", "USER_COUPON_NOT_FOUND"],
    "이미 사용되었거나 확인할 수 없는 쿠폰입니다. 쿠폰을 다시 선택해 주세요.",
  ],
  [
    ["COUPON_OWNER_REQUIRED", "COUPON_SUBMITTED_TWICE"],
    "쿠폰 정보를 확인할 수 없습니다. 쿠폰을 다시 선택해 주세요.",
  ],
  [
    ["DISCOUNT_MISMATCH", "UNDER_APPLIED", "INVALID_TOTAL"],
    "할인 금액이 변경되었습니다. 쿠폰을 다시 선택해 주세요.",
  ],
  [["BARCODE_"], "바코드 쿠폰을 사용할 수 없습니다. 다시 확인해 주세요."],
];

/** The text for a refusal of `kiosk_preflight_checkout`. */
export function couponCheckErrorText(error: unknown): string {
  const text = typeof error === "string" ? error : String(error ?? "");
  return (
    firstMatch(COUPON_ROWS, text) ?? `쿠폰을 사용할 수 없습니다 (${text}). 다시 선택해 주세요.`
  );
}

export const CHECKOUT_TEXTS = {
  busy: "결제 준비 또는 주문 저장을 확인하는 중입니다. 완료될 때까지 기다려 주세요.",
  approvalCheckNeeded: "승인 상태 확인이 필요합니다. 직원을 호출해 주세요.",
  cashReceiptCheckNeeded: "현금영수증 승인 상태 확인이 필요합니다. 직원을 호출해 주세요.",
  offlineEmployeeGate:
    "인터넷 연결이 불안정합니다. 연결 복구 후 다시 시도해 주세요. (사번 인증 필수 매장)",
  offlinePrepaid: "선결제 결제는 온라인 연결이 필요합니다.",
  offlineVoucher: "기프티콘 결제는 온라인 연결이 필요합니다. 연결을 복구한 뒤 다시 시도해 주세요.",
  offlineQueueFull: "지금은 주문을 더 저장할 수 없습니다. 직원을 호출해 주세요.",
  prepaidNeedsPhone: "선결제 결제는 회원 전화번호 입력이 필요합니다.",
  cartCheckFailed: "결제 검증 중 오류가 발생했습니다. 다시 시도해 주세요.",
  employeeNotFound: "관계사 사원만 주문할 수 있습니다",
  commitRunning: "주문 저장 결과를 확인하는 중입니다. 완료될 때까지 결제 화면을 유지해 주세요.",
  keepRecordWarning:
    "기존 결제 복구 기록을 보존했습니다. 화면을 닫고 다른 주문을 계속할 수 있습니다.",
} as const;

/** The block text: the reason and what the kiosk does about it. */
export function blockText(reason: string): string {
  return `${reason} 장애 기록을 보관한 뒤 메뉴 화면으로 자동 복귀합니다. 직원 확인은 필요하지 않습니다.`;
}
