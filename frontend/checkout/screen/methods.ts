// The payment methods and simple-pay brands the checkout offers, the store's
// configuration of them, and the pay button's label.

import {
  filterVisiblePaymentMethods,
  resolvePaymentHotkey,
  type PaymentHotkey,
  type PaymentMethodConfig,
} from "../../shell/storeConnection/paymentMethodConfig";
import type { CheckoutMethod } from "../session/types";

export interface MethodEntry {
  key: CheckoutMethod;
  icon: string;
}

/** The easy method and its brands are offered (the simple-pay dialog takes them). */
export const SIMPLE_PAY_OFFERED = true;

const ALL_METHODS: readonly MethodEntry[] = [
  { key: "card", icon: "💳" },
  { key: "easy", icon: "📱" },
  { key: "store_prepaid", icon: "💰" },
];

export const OFFERED_METHODS: readonly MethodEntry[] = ALL_METHODS.filter(
  (m) => SIMPLE_PAY_OFFERED || m.key !== "easy",
);

export interface BrandEntry {
  key: string;
  label: string;
  icon: string;
  featuredIcon?: string;
}

export const EASY_PAY_BRANDS: readonly BrandEntry[] = [
  {
    key: "kakaopay",
    label: "카카오페이",
    icon: "/pay-icons/kakaopay.png",
    featuredIcon: "/pay-icons/kakaopay-featured.png",
  },
  { key: "naverpay", label: "네이버페이", icon: "/pay-icons/naverpay.svg" },
  { key: "appcard", label: "카드사 앱", icon: "/pay-icons/appcard.svg" },
  { key: "applepay", label: "애플페이", icon: "/pay-icons/applepay.svg" },
  { key: "samsungpay", label: "삼성페이", icon: "/pay-icons/samsungpay.svg" },
  { key: "payco", label: "페이코", icon: "/pay-icons/payco.svg" },
  { key: "wechatpay", label: "위챗페이", icon: "/pay-icons/wechatpay.svg" },
];

export function offeredBrands(wechatPayEnabled: boolean): BrandEntry[] {
  return EASY_PAY_BRANDS.filter((b) => b.key !== "wechatpay" || wechatPayEnabled);
}

export function brandLabel(key: string | null): string {
  return EASY_PAY_BRANDS.find((b) => b.key === key)?.label ?? "";
}

export interface MethodChoice {
  visible: MethodEntry[];
  hotkey: PaymentHotkey | null;
}

/** The methods the store shows at this kiosk and its shortcut; store credit needs the back end. */
export function methodChoice(config: PaymentMethodConfig | null, online: boolean): MethodChoice {
  const visible = filterVisiblePaymentMethods([...OFFERED_METHODS], config ?? undefined, "kiosk");
  const enabled = visible.filter((m) => online || m.key !== "store_prepaid").map((m) => m.key);
  return { visible, hotkey: resolvePaymentHotkey(config ?? undefined, "kiosk", enabled) };
}

export interface PayButtonInput {
  hasItems: boolean;
  creating: boolean;
  locked: boolean;
  paymentBlock: string | null;
  sideEffectBlock: string | null;
  startupReleased: boolean;
  online: boolean;
  requireEmployeeNumber: boolean;
  method: CheckoutMethod;
  brand: string | null;
  amount: number;
  processingLabel: string;
  /** While a purchase record left from before is settled at entry. */
  previousPaymentLabel: string;
  cardLabel: (amount: number) => string;
  formatAmount: (amount: number) => string;
}

export interface PayButtonState {
  label: string;
  title?: string;
  disabled: boolean;
}

export function payButtonState(i: PayButtonInput): PayButtonState {
  const gateOffline = !i.online && i.requireEmployeeNumber;
  const disabled =
    !i.hasItems ||
    i.creating ||
    i.locked ||
    i.paymentBlock !== null ||
    i.sideEffectBlock !== null ||
    !i.startupReleased ||
    (i.method === "easy" && !i.brand && i.amount > 0) ||
    gateOffline;
  const won = `${i.formatAmount(i.amount)}원`;
  let label: string;
  let title: string | undefined;
  if (i.sideEffectBlock !== null) {
    label = "⚠ 직원 확인 전 추가 결제 불가";
    title = i.sideEffectBlock;
  } else if (gateOffline) {
    label = "⚠ 인터넷 연결 복구 후 주문 가능";
    title = "인터넷 연결 복구 후 주문 가능합니다";
  } else if (i.creating || i.locked) label = i.processingLabel;
  else if (!i.startupReleased) label = i.previousPaymentLabel;
  else if (i.amount === 0 && i.hasItems) label = "🎁 0원 주문 완료하기";
  else if (i.method === "easy" && i.brand) label = `📱 ${brandLabel(i.brand)} ${won}`;
  else if (i.method === "store_prepaid") label = `💰 선결제 ${won}`;
  else if (i.method === "easy") label = "📱 결제수단을 선택해 주세요";
  else label = i.cardLabel(i.amount);
  return { label, ...(title ? { title } : {}), disabled };
}
