/** The foot of the menu: the cart's count and total, and the way to payment. */
export function CartFooter({
  totalQty,
  total,
  totalLabel,
  payLabel,
  compact,
  scaled,
  onPay,
}: {
  totalQty: number;
  total: string;
  totalLabel: string;
  payLabel: string;
  compact: boolean;
  scaled: (n: number) => number;
  onPay: () => void;
}) {
  const empty = totalQty === 0;
  return (
    <footer
      style={{
        height: compact ? 124 : 180,
        padding: compact ? "0 28px" : "0 48px",
        background: "#fff",
        borderTop: "2px solid #e2e8f0",
        display: "flex",
        alignItems: "center",
        gap: 24,
        boxSizing: "border-box",
      }}
    >
      <div style={{ position: "relative", fontSize: compact ? 44 : 64 }}>
        🛒
        {totalQty > 0 && (
          <span
            data-testid="cart-count"
            style={{
              position: "absolute",
              top: -4,
              right: -10,
              width: 24,
              height: 24,
              borderRadius: 12,
              background: "#ef4444",
              color: "#fff",
              fontSize: 13,
              display: "flex",
              alignItems: "center",
              justifyContent: "center",
            }}
          >
            {totalQty}
          </span>
        )}
      </div>
      <div style={{ flex: 1 }}>
        <div style={{ fontSize: scaled(compact ? 18 : 26), color: "#94a3b8" }}>{totalLabel}</div>
        <div
          data-testid="cart-total"
          style={{ fontSize: scaled(compact ? 34 : 48), fontWeight: 900, color: "#1e293b" }}
        >
          {total}
        </div>
      </div>
      <button
        type="button"
        disabled={empty}
        onClick={onPay}
        style={{
          padding: compact ? "20px 56px" : "32px 96px",
          borderRadius: 16,
          border: "none",
          background: empty ? "#cbd5e1" : "#2563eb",
          color: empty ? "#94a3b8" : "#fff",
          fontSize: scaled(compact ? 28 : 40),
          fontWeight: 800,
        }}
      >
        {payLabel}
      </button>
    </footer>
  );
}
