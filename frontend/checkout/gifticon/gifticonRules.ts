// The vocabulary of the gift-voucher broker as the kiosk reads it: accepted
// voucher numbers, result codes and their texts, status labels, voucher kinds,
// the request bodies of "inumber-coupon", and what the voucher dialog hands
// to the checkout.

export const GIFTICON_SHAPE_MESSAGE =
  "모바일쿠폰 번호는 지원되는 접두번호의 12자리, 16자리 또는 18자리 숫자로 입력해 주세요.";

/** Trimmed, without hyphens or white space, upper-cased. */
export function normalizeGifticonNumber(text: unknown): string {
  return typeof text === "string" ? text.trim().replace(/[-\s]/g, "").toUpperCase() : "";
}

const ACCEPTED_SHAPES = [
  /^(?:75|85)\d{10}$/,
  /^8\d{15}$/,
  /^(?:997|423|424)\d{9}$/,
  /^424\d{15}$/,
  /^130\d{13}$/,
];

/** Whether a normalised number has one of the shapes the kiosk takes. */
export function isAcceptedGifticonNumber(num: string): boolean {
  return ACCEPTED_SHAPES.some((shape) => shape.test(num));
}

/**
 * Whether a code scanned in the simple-pay dialog could be a voucher (12 digits
 * beginning 75 or 85, or 16 digits beginning 8) and is worth a look-up first.
 */
export function isVoucherLikeCode(num: string): boolean {
  return /^(?:75|85)\d{10}$/.test(num) || /^8\d{15}$/.test(num);
}

export const isExchangeVoucherType = (type: unknown): boolean => type === "00" || type === "01";
export const isAmountVoucherType = (type: unknown): boolean => type === "02" || type === "03";

export const GIFTICON_RESULT_MESSAGES: Readonly<Record<string, string>> = {
  "0000": "정상 처리",
  "8001": "존재하지 않는 쿠폰입니다.",
  "8002": "비정상 쿠폰번호입니다.",
  "8003": "유효기간이 만료된 쿠폰입니다.",
  "8005": "이미 사용된 쿠폰입니다.",
  "8006": "이미 취소된 쿠폰입니다.",
  "8099": "쿠폰 타입이 일치하지 않습니다.",
  "9981": "입력 데이터 형식 오류입니다.",
  "9999": "쿠폰 인증 중 오류가 발생했습니다.",
};

const blank = (v: unknown): boolean => v === undefined || v === null || String(v).trim() === "";

export function describeGifticonResult(code: unknown, message: unknown): string {
  const text = blank(message) ? "" : String(message).trim();
  if (blank(code)) return text || "쿠폰 인증 실패";
  const c = String(code).trim();
  if (Object.prototype.hasOwnProperty.call(GIFTICON_RESULT_MESSAGES, c)) {
    return GIFTICON_RESULT_MESSAGES[c];
  }
  return `${text || "오류"} (${c})`;
}

export type BadgeKey =
  | "usable"
  | "alreadyUsed"
  | "notFound"
  | "malformed"
  | "expired"
  | "used"
  | "cancelled"
  | "typeMismatch"
  | "dataFormat"
  | "other";

export interface BadgeColours {
  color: string;
  background: string;
  border: string;
}

export const GREEN_BADGE: BadgeColours = {
  color: "#16a34a",
  background: "#f0fdf4",
  border: "#86efac",
};
export const RED_BADGE: BadgeColours = {
  color: "#c92a2a",
  background: "#fff0f0",
  border: "#ffc9c9",
};

export interface GifticonBadge {
  key: BadgeKey;
  /** The label in Korean, the broker's own language. */
  label: string;
  /** The code shown in the "other" label ("?" when there is none). */
  code: string;
  colours: BadgeColours;
}

const CODE_BADGES: Record<string, [BadgeKey, string]> = {
  "8001": ["notFound", "존재하지 않는 쿠폰"],
  "8002": ["malformed", "비정상 쿠폰번호"],
  "8003": ["expired", "유효기간 만료"],
  "8005": ["used", "이미 사용된 쿠폰"],
  "8006": ["cancelled", "이미 취소된 쿠폰"],
  "8099": ["typeMismatch", "쿠폰 타입 불일치"],
  "9981": ["dataFormat", "데이터 형식 오류"],
};

export function gifticonStatusBadge(resultCode: unknown, useYn: unknown): GifticonBadge {
  const code = blank(resultCode) ? "?" : String(resultCode).trim();
  const red = (key: BadgeKey, label: string): GifticonBadge => ({
    key,
    label,
    code,
    colours: RED_BADGE,
  });
  if (code === "0000" && useYn === "N") {
    return { key: "usable", label: "사용 가능", code, colours: GREEN_BADGE };
  }
  if (code === "0000" && useYn === "Y") return red("alreadyUsed", "이미 사용됨");
  const known = CODE_BADGES[code];
  return known ? red(known[0], known[1]) : red("other", `오류 (${code})`);
}

/** The broker's own answer inside a reply of "inumber-coupon". */
export interface GifticonVendor {
  ResultCode?: string;
  ResultMsg?: string;
  ProductCode?: string;
  CouponName?: string;
  SelPrice?: string | number;
  UsePrice?: string | number;
  BalPrice?: string | number;
  BrandAuthCode?: string;
  UseYN?: string;
  EndDay?: string;
}

export interface GifticonLookupReply {
  ok?: boolean;
  compCode?: string;
  couponType?: string;
  originalAuthCode?: string;
  vendor?: GifticonVendor;
}

export interface GifticonSelection {
  couponNum: string;
  compCode: string;
  couponType: string;
  originalAuthCode: string;
  productCode: string | null;
  couponName: string;
  sellPrice: number | null;
  usePrice: number | null;
  balPrice: number | null;
  requestedAmount: number | null;
  brandAuthCode: string | null;
  mappedMenuId: string | null;
}

/** A price field of the broker (text or number) as won; null when absent, empty or 0. */
export function brokerAmount(value: unknown): number | null {
  if (blank(value)) return null;
  const n = Number(String(value).replace(/,/g, "").trim());
  return Number.isFinite(n) && n !== 0 ? n : null;
}

const textOrNull = (v: unknown): string | null => (blank(v) ? null : String(v).trim());

export function isAmountVoucherReply(reply: GifticonLookupReply | null): boolean {
  return reply?.ok === true && isAmountVoucherType(reply.couponType);
}

/** The most of an amount voucher this order can use: max(0, min(balance, floor(payable))). */
export function maxUsableAmount(reply: GifticonLookupReply, payableAmount: number): number {
  const balance = brokerAmount(reply.vendor?.BalPrice) ?? 0;
  return Math.max(0, Math.min(balance, Math.floor(payableAmount)));
}

/** One key of the amount keypad applied to the amount, capped at the maximum. */
export function applyAmountKey(amount: number, key: string, max: number): number {
  if (key === "⌫") return Math.floor(amount / 10);
  if (!/^\d+$/.test(key)) return amount;
  const digits = amount === 0 ? key : `${amount}${key}`;
  return Math.min(Number(digits), max);
}

export function buildGifticonSelection(
  couponNum: string,
  reply: GifticonLookupReply,
  mappedMenuId: string | null,
  amountUsed: number,
): GifticonSelection {
  const v = reply.vendor ?? {};
  return {
    couponNum,
    compCode: String(reply.compCode ?? ""),
    couponType: String(reply.couponType ?? ""),
    originalAuthCode: String(reply.originalAuthCode ?? ""),
    productCode: textOrNull(v.ProductCode),
    couponName: textOrNull(v.CouponName) ?? "",
    sellPrice: brokerAmount(v.SelPrice),
    usePrice: brokerAmount(v.UsePrice),
    balPrice: brokerAmount(v.BalPrice),
    requestedAmount: isAmountVoucherType(reply.couponType) ? amountUsed : null,
    brandAuthCode: textOrNull(v.BrandAuthCode),
    mappedMenuId,
  };
}

export interface DeviceContext {
  storeId: string;
  deviceOrderToken: string;
}

export interface VoucherRedemptionRequest {
  couponNum: string;
  compCode: string;
  couponType: string;
  amount: number;
}

export function lookupBody(couponNum: string, ctx: DeviceContext) {
  return { processType: "L0", couponNum, channel: "kiosk", ...ctx };
}

export function redeemBody(r: VoucherRedemptionRequest, ctx: DeviceContext) {
  return {
    processType: "L1",
    couponNum: r.couponNum,
    compCode: r.compCode,
    couponType: r.couponType,
    authPrice: r.amount,
    channel: "kiosk",
    ...ctx,
    safe: true,
  };
}

export function releaseBody(
  r: VoucherRedemptionRequest,
  brandAuthCode: string | null,
  ctx: DeviceContext,
) {
  return {
    processType: "L2",
    couponNum: r.couponNum,
    compCode: r.compCode,
    couponType: r.couponType,
    authPrice: r.amount,
    brandAuthCode,
    channel: "kiosk",
    ...ctx,
  };
}
