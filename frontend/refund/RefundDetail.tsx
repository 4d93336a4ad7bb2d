// The right side of the refund screen: the chosen order, what is left of it,
// the reason and the button that refunds (or cancels) all of it.

import type { RefundOrderView } from "./refundOrderView";
import { won } from "./refundLabels";
import { isOrderCancellation, REFUND_REASONS, type RefundReason } from "./refundRequest";
import { refundStyles as s } from "./refundStyles";

export const DETAIL_TEXT = {
  nothingChosen: "좌측에서 주문을 선택하세요.",
  title: "주문 상세",
  number: "주문번호",
  remaining: "잔여 환불 가능액",
  refunded: "누적 환불액",
  items: "환불 항목 (전액)",
  fullOnly: "키오스크는 현재 전액 환불만 지원합니다. 부분 환불이 필요하면 본사로 문의하세요.",
  reason: "환불 사유",
  memoRequired: "상세 사유를 입력하세요. (필수)",
  memoOptional: "추가 메모가 있으면 입력하세요.",
  cancelNote: "매장 처리 전 주문이라 '주문 취소'로 동시에 처리됩니다.",
  cancelButton: "주문 취소 + 환불",
  refundButton: "환불 실행",
  running: "처리 중...",
} as const;

export interface RefundDetailProps {
  order: RefundOrderView | null;
  reason: RefundReason;
  memo: string;
  running: boolean;
  locked: boolean;
  onReason: (reason: RefundReason) => void;
  onMemo: (memo: string) => void;
  onExecute: () => void;
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div style={{ ...s.card, flex: 1, padding: 14 }}>
      <p style={s.muted}>{label}</p>
      <strong style={{ fontSize: 22 }}>{value}</strong>
    </div>
  );
}

function ItemTable({ order }: { order: RefundOrderView }) {
  return (
    <table style={s.table}>
      <thead>
        <tr>
          {["메뉴", "주문 수량", "환불 수량", "금액"].map((h) => (
            <th key={h} style={s.cell}>
              {h}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {order.items.map((item) => (
          <tr key={item.id}>
            <td style={s.cell}>{item.menuName}</td>
            <td style={s.cell}>{item.quantity}</td>
            <td style={s.cell}>{item.refundableQuantity}</td>
            <td style={s.cell}>{won(item.refundableQuantity * item.unitPrice)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function RefundDetail(props: RefundDetailProps) {
  const { order, reason, memo, running, locked } = props;
  if (!order) {
    return (
      <section style={s.card}>
        <p style={s.muted}>{DETAIL_TEXT.nothingChosen}</p>
      </section>
    );
  }
  const cancelling = isOrderCancellation(order);
  const disabled = running || locked;
  return (
    <section style={{ ...s.card, display: "flex", flexDirection: "column", gap: 14 }}>
      <h2 style={{ margin: 0 }}>{DETAIL_TEXT.title}</h2>
      <div style={s.row}>
        <Figure label={DETAIL_TEXT.number} value={order.orderNumber} />
        <Figure label={DETAIL_TEXT.remaining} value={won(order.remainingAmount)} />
        <Figure label={DETAIL_TEXT.refunded} value={won(order.refundedAmount)} />
      </div>
      <h3 style={{ margin: 0 }}>{DETAIL_TEXT.items}</h3>
      <ItemTable order={order} />
      <p style={s.muted}>{DETAIL_TEXT.fullOnly}</p>
      <h3 style={{ margin: 0 }}>{DETAIL_TEXT.reason}</h3>
      <div style={s.row}>
        {REFUND_REASONS.map((r) => (
          <button
            key={r.value}
            type="button"
            style={r.value === reason ? s.chosen : s.button}
            aria-pressed={r.value === reason}
            onClick={() => props.onReason(r.value)}
          >
            {r.label}
          </button>
        ))}
      </div>
      <textarea
        style={{ ...s.field, minHeight: 88, padding: 12 }}
        placeholder={reason === "etc" ? DETAIL_TEXT.memoRequired : DETAIL_TEXT.memoOptional}
        value={memo}
        onChange={(e) => props.onMemo(e.target.value)}
      />
      <div style={s.confirm}>
        <strong style={{ fontSize: 20 }}>
          {`확정 ${cancelling ? "취소" : "환불"} 금액`} {won(order.remainingAmount)}
        </strong>
        {cancelling && <p style={s.muted}>{DETAIL_TEXT.cancelNote}</p>}
        <button
          type="button"
          style={disabled ? { ...s.primary, ...s.disabled } : s.primary}
          disabled={disabled}
          onClick={props.onExecute}
        >
          {running
            ? DETAIL_TEXT.running
            : cancelling
              ? DETAIL_TEXT.cancelButton
              : DETAIL_TEXT.refundButton}
        </button>
      </div>
    </section>
  );
}
