import type { CSSProperties } from "react";

/** The foot of the dialog: quantity, the line's total, more options, personal cup and add. */
export function OptionFooter({
  qty,
  total,
  qtySize,
  text,
  extraView,
  personalCup,
  scaled,
  onQty,
  onExtraView,
  onPersonalCup,
  onAdd,
}: {
  qty: number;
  total: string;
  qtySize: number;
  text: { totalAmount: string; usePersonalCup: string; addToCart: string };
  /** Shown when the item has more options; true while they are open. */
  extraView: boolean | null;
  /** Shown when the item has a personal-cup group; null when its choice is missing. */
  personalCup: { on: boolean; available: boolean } | null;
  scaled: (n: number) => number;
  onQty: (qty: number) => void;
  onExtraView: () => void;
  onPersonalCup: () => void;
  onAdd: () => void;
}) {
  const round = { width: qtySize, height: qtySize, borderRadius: qtySize / 2, fontSize: 30 };
  return (
    <footer
      style={{
        flex: "0 0 auto",
        borderTop: "1px solid #e2e8f0",
        padding: "16px 24px",
        display: "flex",
        flexWrap: "wrap",
        alignItems: "center",
        gap: 16,
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <button
          type="button"
          aria-label="수량 감소"
          onClick={() => onQty(Math.max(1, qty - 1))}
          style={{ ...round, opacity: qty <= 1 ? 0.4 : 1 }}
        >
          −
        </button>
        <span
          data-testid="option-qty"
          style={{ fontSize: scaled(26), fontWeight: 800, minWidth: 40, textAlign: "center" }}
        >
          {qty}
        </span>
        <button type="button" aria-label="수량 증가" onClick={() => onQty(qty + 1)} style={round}>
          +
        </button>
      </div>
      <div style={{ flex: 1, textAlign: "right" }}>
        <div style={{ fontSize: scaled(15), color: "#64748b" }}>{text.totalAmount}</div>
        <div
          data-testid="option-total"
          style={{ fontSize: scaled(30), fontWeight: 900, color: "#1e293b" }}
        >
          {total}
        </div>
      </div>
      <div style={{ display: "flex", gap: 12, width: "100%" }}>
        {extraView !== null && (
          <button type="button" onClick={onExtraView} style={footerButton(scaled)}>
            {extraView ? "옵션 접기" : "옵션 추가"}
          </button>
        )}
        {personalCup && (
          <button
            type="button"
            aria-pressed={personalCup.on}
            onClick={onPersonalCup}
            disabled={!personalCup.available}
            style={footerButton(scaled)}
          >
            {personalCup.on ? `✓ ${text.usePersonalCup}` : text.usePersonalCup}
          </button>
        )}
        <button
          type="button"
          onClick={onAdd}
          style={{
            ...footerButton(scaled),
            flex: 2,
            background: "#2563eb",
            color: "#fff",
            border: "none",
          }}
        >
          {text.addToCart}
        </button>
      </div>
    </footer>
  );
}

function footerButton(scaled: (n: number) => number): CSSProperties {
  return {
    flex: 1,
    padding: "18px 12px",
    borderRadius: 16,
    border: "2px solid #cbd5e1",
    background: "#f8fafc",
    fontSize: scaled(20),
    fontWeight: 800,
  };
}
