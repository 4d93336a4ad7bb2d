// How the refund screen names payment methods, channels and order states, and
// writes amounts and times.

import { formatAmount } from "../shell/i18n/format";

const METHODS: Record<string, string> = {
  card: "카드",
  cash: "현금",
  easy: "간편결제",
  prepaid: "선불카드",
  b2b_corporate_point: "B2B 복지포인트",
};

const CHANNELS: Record<string, string> = {
  pos: "POS",
  kiosk: "키오스크",
  app: "앱",
  table: "테이블 오더",
};

const STATES: Record<string, string> = {
  pending: "접수 대기",
  accepted: "접수",
  preparing: "제조 중",
  ready: "준비 완료",
  completed: "픽업 완료",
};

export const paymentMethodLabel = (method: string | null) => METHODS[method ?? ""] ?? "결제";
export const channelLabel = (channel: string | null) => CHANNELS[channel ?? ""] ?? "기타";
export const orderStateLabel = (status: string) => STATES[status] ?? status;
export const refundStateLabel = (refundStatus: string) =>
  refundStatus === "partial" ? "부분 환불" : "미환불";

export const won = (amount: number) => `${formatAmount(amount)}원`;

const TIME = new Intl.DateTimeFormat("ko-KR", {
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
});

/** The order's time in the Korean form, month and day, hour and minute; the text itself when it does not parse. */
export function orderTimeLabel(createdAt: string): string {
  const at = Date.parse(createdAt);
  return Number.isFinite(at) ? TIME.format(at) : createdAt;
}
