// The left side of the refund screen: the search and the store's orders still
// to refund, each with what is left of it.

import type { RefundOrderView } from "./refundOrderView";
import {
  channelLabel,
  orderStateLabel,
  orderTimeLabel,
  paymentMethodLabel,
  refundStateLabel,
  won,
} from "./refundLabels";
import { refundStyles as s } from "./refundStyles";

export const ORDER_LIST_TEXT = {
  searchLabel: "주문번호 검색",
  search: "검색",
  loading: "조회 중...",
  empty: "환불 가능한 완료 주문이 없습니다.",
} as const;

export interface RefundOrderListProps {
  orders: RefundOrderView[];
  selectedId: string | null;
  search: string;
  loading: boolean;
  onSearchChange: (text: string) => void;
  onSearch: () => void;
  onSelect: (order: RefundOrderView) => void;
}

function OrderCard({
  order,
  selected,
  onSelect,
}: {
  order: RefundOrderView;
  selected: boolean;
  onSelect: () => void;
}) {
  return (
    <button type="button" style={s.orderCard(selected)} aria-pressed={selected} onClick={onSelect}>
      <span style={{ ...s.row, justifyContent: "space-between", width: "100%" }}>
        <strong style={{ fontSize: 22 }}>{order.orderNumber}</strong>
        <strong style={{ fontSize: 20 }}>{won(order.remainingAmount)}</strong>
      </span>
      <span style={s.muted}>
        {`${orderTimeLabel(order.createdAt)} · ${paymentMethodLabel(order.paymentMethod)} · ${channelLabel(order.channel)}`}
      </span>
      <span style={s.muted}>
        {`주문 상태: ${orderStateLabel(order.status)} · 환불 상태: ${refundStateLabel(order.refundStatus)}`}
      </span>
    </button>
  );
}

export function RefundOrderList({
  orders,
  selectedId,
  search,
  loading,
  onSearchChange,
  onSearch,
  onSelect,
}: RefundOrderListProps) {
  return (
    <section style={{ ...s.card, display: "flex", flexDirection: "column", gap: 12 }}>
      <div style={s.row}>
        <input
          style={s.field}
          aria-label={ORDER_LIST_TEXT.searchLabel}
          placeholder={ORDER_LIST_TEXT.searchLabel}
          value={search}
          onChange={(e) => onSearchChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") onSearch();
          }}
        />
        <button type="button" style={s.button} disabled={loading} onClick={onSearch}>
          {loading ? ORDER_LIST_TEXT.loading : ORDER_LIST_TEXT.search}
        </button>
      </div>
      {orders.length === 0 ? (
        <p style={s.muted}>{ORDER_LIST_TEXT.empty}</p>
      ) : (
        orders.map((order) => (
          <OrderCard
            key={order.id}
            order={order}
            selected={order.id === selectedId}
            onSelect={() => onSelect(order)}
          />
        ))
      )}
    </section>
  );
}
