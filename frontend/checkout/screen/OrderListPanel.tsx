// The left panel: the cart as an order list, with quantities the customer can
// still change while no payment is under way.

import { useState, type CSSProperties } from "react";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { unitPrice } from "../amounts";
import type { CheckoutCartItem } from "../checkoutTypes";
import type { CheckoutController } from "./useCheckout";

const stepButton: CSSProperties = {
  width: 44,
  height: 44,
  borderRadius: 12,
  border: "1px solid #e2e8f0",
  background: "#fff",
  fontSize: 22,
  fontWeight: 700,
  color: "#334155",
};

function Line({ c, line }: { c: CheckoutController; line: CheckoutCartItem }) {
  const { scaled } = useAccessibility();
  const [pictureFailed, setPictureFailed] = useState(false);
  const { t } = c;
  const style = c.services.temperatureStyle;
  return (
    <li
      data-testid="checkout-line"
      style={{ display: "flex", gap: 16, padding: "16px 0", borderBottom: "1px solid #f1f5f9" }}
    >
      {line.image && !pictureFailed ? (
        <img
          src={line.image}
          alt=""
          onError={() => setPictureFailed(true)}
          style={{ width: 72, height: 72, borderRadius: 12, objectFit: "cover", flexShrink: 0 }}
        />
      ) : (
        <span style={{ width: 72, flexShrink: 0 }} />
      )}
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ fontSize: scaled(18), fontWeight: 700, color: "#0f172a" }}>{line.name}</div>
        <div style={{ display: "flex", flexWrap: "wrap", gap: 6, margin: "6px 0" }}>
          {(line.options.length > 0
            ? line.options.map((o) => o.choiceName)
            : [t.payment.defaultOption]
          ).map((name, i) => {
            const colours = style(name);
            return (
              <span
                key={`${name}-${i}`}
                style={{
                  padding: "2px 8px",
                  borderRadius: 999,
                  fontSize: scaled(13),
                  border: `1px solid ${colours?.border ?? "#e2e8f0"}`,
                  background: colours?.background ?? "#f8fafc",
                  color: colours?.color ?? "#64748b",
                }}
              >
                {name}
              </span>
            );
          })}
        </div>
        <div style={{ fontSize: scaled(14), color: "#64748b" }}>
          {t.menu.currency(unitPrice(line))}
        </div>
      </div>
      <div style={{ display: "flex", flexDirection: "column", alignItems: "flex-end", gap: 8 }}>
        <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
          <button
            type="button"
            aria-label={`${line.name} 수량 감소`}
            disabled={c.locked}
            onClick={() => c.cart.updateQty(line.cartId, line.qty - 1)}
            style={stepButton}
          >
            −
          </button>
          <span
            style={{ minWidth: 28, textAlign: "center", fontSize: scaled(18), fontWeight: 700 }}
          >
            {line.qty}
          </span>
          <button
            type="button"
            aria-label={`${line.name} 수량 증가`}
            disabled={c.locked}
            onClick={() => c.cart.updateQty(line.cartId, line.qty + 1)}
            style={stepButton}
          >
            +
          </button>
        </div>
        <strong style={{ fontSize: scaled(18), color: "#0f172a" }}>
          {t.menu.currency(unitPrice(line) * line.qty)}
        </strong>
      </div>
    </li>
  );
}

export function OrderListPanel({
  c,
  onClearAll,
}: {
  c: CheckoutController;
  onClearAll: () => void;
}) {
  const { scaled } = useAccessibility();
  const { t } = c;
  const lines = c.amounts.lines;
  return (
    <section
      aria-label={t.payment.orderList}
      style={{
        flex: 1,
        minWidth: 0,
        display: "flex",
        flexDirection: "column",
        padding: 24,
        overflow: "auto",
      }}
    >
      <header style={{ display: "flex", alignItems: "center", gap: 12, marginBottom: 8 }}>
        <h2 style={{ margin: 0, fontSize: scaled(22), fontWeight: 800 }}>{t.payment.orderList}</h2>
        <span style={{ color: "#2563eb", fontWeight: 700, fontSize: scaled(16) }}>
          {t.payment.itemUnit(c.cart.totalQty)}
        </span>
        <button
          type="button"
          disabled={c.locked}
          onClick={onClearAll}
          style={{
            marginLeft: "auto",
            padding: "8px 14px",
            borderRadius: 10,
            border: "none",
            background: "#fef2f2",
            color: "#dc2626",
            fontWeight: 700,
            fontSize: scaled(14),
          }}
        >
          {t.payment.clearAll}
        </button>
      </header>
      {lines.length === 0 ? (
        <div style={{ margin: "auto", textAlign: "center", color: "#94a3b8" }}>
          <div style={{ fontSize: 56 }}>🛒</div>
          <p style={{ fontSize: scaled(18) }}>{t.payment.emptyCart}</p>
        </div>
      ) : (
        <ul style={{ listStyle: "none", margin: 0, padding: 0 }}>
          {lines.map((line) => (
            <Line key={line.cartId} c={c} line={line} />
          ))}
        </ul>
      )}
    </section>
  );
}
