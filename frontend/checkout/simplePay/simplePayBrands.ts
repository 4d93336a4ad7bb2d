// The mobile payment brands of the simple-pay dialog. Barcode brands are
// scanned from the customer's phone; the two tap brands are held to the card
// reader instead and charged as a card payment.

export interface SimplePayBrand {
  key: string;
  /** The name shown in Korean. */
  name: string;
  icon: string;
}

export const SIMPLE_PAY_BRANDS: readonly SimplePayBrand[] = [
  { key: "kakaopay", name: "카카오페이", icon: "/pay-icons/kakaopay.png" },
  { key: "naverpay", name: "네이버페이", icon: "/pay-icons/naverpay.svg" },
  { key: "appcard", name: "카드사 앱", icon: "/pay-icons/appcard.svg" },
  { key: "applepay", name: "애플페이", icon: "/pay-icons/applepay.svg" },
  { key: "samsungpay", name: "삼성페이", icon: "/pay-icons/samsungpay.svg" },
  { key: "payco", name: "페이코", icon: "/pay-icons/payco.svg" },
  { key: "wechatpay", name: "위챗페이", icon: "/pay-icons/wechatpay.svg" },
];

export const SIMPLE_PAY_FALLBACK_NAME = "간편결제";

/** Charged at the card reader as a card payment. */
export const CARD_READER_BRANDS: ReadonlySet<string> = new Set(["samsungpay"]);
/** Charged at the card reader as an easy payment. */
export const CONTACTLESS_BRANDS: ReadonlySet<string> = new Set(["applepay"]);

export const isTapBrand = (key: string | null | undefined): boolean =>
  !!key && (CARD_READER_BRANDS.has(key) || CONTACTLESS_BRANDS.has(key));

export function findSimplePayBrand(key: string | null | undefined): SimplePayBrand | null {
  return SIMPLE_PAY_BRANDS.find((b) => b.key === key) ?? null;
}

/** The terminal method of a brand's charge: "card" for the card-reader brand, else "easy". */
export function terminalMethodOf(key: string | null | undefined): "easy" | "card" {
  return key && CARD_READER_BRANDS.has(key) ? "card" : "easy";
}
