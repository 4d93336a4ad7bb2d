import type { CSSProperties } from "react";
import type { CartItem } from "../cartStore";

const strip: CSSProperties = {
  background: "#fff",
  borderTop: "1px solid #e2e8f0",
  padding: "4px 24px 6px",
  display: "flex",
  gap: 12,
  overflowX: "auto",
};

/** The cart's lines under the grid: picture, remove button, name, price and quantity. */
export function CartStrip({
  lines,
  compact,
  price,
  onRemove,
  onQty,
}: {
  lines: CartItem[];
  compact: boolean;
  price: (line: CartItem) => string;
  onRemove: (line: CartItem) => void;
  onQty: (line: CartItem, qty: number) => void;
}) {
  return (
    <div data-testid="cart-strip" style={strip}>
      {lines.map((line) => (
        <div
          key={line.cartId}
          style={{
            width: compact ? 108 : 140,
            flex: "0 0 auto",
            textAlign: "center",
            position: "relative",
          }}
        >
          <div
            style={{
              position: "relative",
              width: compact ? 84 : 117,
              height: compact ? 84 : 117,
              margin: "6px auto 0",
            }}
          >
            {line.image && (
              <img
                src={line.image}
                alt=""
                onError={(e) => (e.currentTarget.style.display = "none")}
                style={{
                  width: "100%",
                  height: "100%",
                  borderRadius: "50%",
                  objectFit: "cover",
                  border: `${compact ? 4 : 5}px solid #e2e8f0`,
                  boxSizing: "border-box",
                }}
              />
            )}
            <button
              type="button"
              aria-label={`${line.name} 삭제`}
              onClick={() => onRemove(line)}
              style={{
                position: "absolute",
                top: -6,
                right: -6,
                width: 33,
                height: 33,
                borderRadius: "50%",
                background: "#ef4444",
                color: "#fff",
                border: "3px solid #fff",
              }}
            >
              ✕
            </button>
          </div>
          <div
            style={{
              fontSize: 14,
              fontWeight: 700,
              whiteSpace: "nowrap",
              overflow: "hidden",
              textOverflow: "ellipsis",
            }}
          >
            {line.name}
          </div>
          <div style={{ fontSize: 13, fontWeight: 700 }}>{price(line)}</div>
          <div style={{ display: "flex", justifyContent: "center", alignItems: "center", gap: 8 }}>
            <button
              type="button"
              aria-label="수량 감소"
              onClick={() => onQty(line, line.qty - 1)}
              style={qtyButton}
            >
              −
            </button>
            <span style={{ fontSize: 18, fontWeight: 800 }}>{line.qty}</span>
            <button
              type="button"
              aria-label="수량 증가"
              onClick={() => onQty(line, line.qty + 1)}
              style={qtyButton}
            >
              +
            </button>
          </div>
        </div>
      ))}
    </div>
  );
}

const qtyButton: CSSProperties = {
  width: 32,
  height: 32,
  borderRadius: 16,
  border: "1px solid #cbd5e1",
  background: "#fff",
};
