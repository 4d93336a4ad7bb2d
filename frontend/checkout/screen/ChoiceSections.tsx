// The dining choice and the payment methods of the right panel.

import type { CSSProperties, ReactNode } from "react";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import type { CheckoutMethod } from "../session/types";
import { SIMPLE_PAY_OFFERED } from "./methods";
import type { CheckoutController } from "./useCheckout";

export function Section({ title, children }: { title: string; children: ReactNode }) {
  const { scaled } = useAccessibility();
  return (
    <section aria-label={title} style={{ marginBottom: 20 }}>
      <h3 style={{ margin: "0 0 10px", fontSize: scaled(17), fontWeight: 800, color: "#334155" }}>
        {title}
      </h3>
      {children}
    </section>
  );
}

export function choiceStyle(active: boolean, disabled = false): CSSProperties {
  return {
    padding: "14px 10px",
    borderRadius: 14,
    border: `2px solid ${active ? "#2563eb" : "#e2e8f0"}`,
    background: active ? "#eff6ff" : "#fff",
    color: disabled ? "#cbd5e1" : "#0f172a",
    fontWeight: 700,
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    gap: 4,
    opacity: disabled ? 0.6 : 1,
  };
}

const grid: CSSProperties = { display: "grid", gridTemplateColumns: "1fr 1fr", gap: 10 };

export function DiningSection({ c }: { c: CheckoutController }) {
  const { scaled } = useAccessibility();
  if (c.store.orderMode !== "default") return null;
  const option = (value: "dine-in" | "takeout", icon: string, label: string) => (
    <button
      type="button"
      aria-pressed={c.dining === value}
      onClick={() => c.selectDining(value)}
      style={{ ...choiceStyle(c.dining === value), fontSize: scaled(16) }}
    >
      <span style={{ fontSize: 28 }}>{icon}</span>
      {label}
    </button>
  );
  return (
    <Section title={c.t.payment.diningMethod}>
      <div style={grid}>
        {option("dine-in", "🍽", c.t.payment.dineIn)}
        {option("takeout", "🥡", c.t.payment.takeout)}
      </div>
    </Section>
  );
}

export function PaymentMethodSection({ c }: { c: CheckoutController }) {
  const { scaled } = useAccessibility();
  const { hotkey, visible } = c.methods;
  const easyVisible = SIMPLE_PAY_OFFERED && visible.some((m) => m.key === "easy");
  const method = (key: CheckoutMethod, icon: string) => {
    const disabled = key === "store_prepaid" && !c.online;
    return (
      <button
        key={key}
        type="button"
        aria-pressed={c.method === key}
        aria-disabled={disabled}
        onClick={() => c.selectMethod(key)}
        style={{ ...choiceStyle(c.method === key, disabled), fontSize: scaled(16) }}
      >
        <span style={{ fontSize: 28 }}>{icon}</span>
        {c.methodLabel(key)}
      </button>
    );
  };
  const hotkeyActive =
    hotkey !== null && c.method === hotkey.method && (!hotkey.brand || c.brand === hotkey.brand);
  return (
    <Section title={c.t.payment.paymentMethod}>
      {hotkey && (
        <button
          type="button"
          aria-pressed={hotkeyActive}
          onClick={() =>
            c.selectMethod(
              hotkey.method as CheckoutMethod,
              // A shortcut to easy payment without a brand leaves the customer's brand chosen.
              hotkey.method === "easy" ? (hotkey.brand ?? c.brand) : null,
            )
          }
          style={{
            ...choiceStyle(hotkeyActive),
            width: "100%",
            marginBottom: 10,
            fontSize: scaled(17),
          }}
        >
          {`★ ${hotkey.label}`}
        </button>
      )}
      {easyVisible && (
        <button
          type="button"
          aria-pressed={c.method === "easy" && c.brand === "kakaopay"}
          onClick={() => c.selectMethod("easy", "kakaopay")}
          style={{ ...choiceStyle(c.brand === "kakaopay"), width: "100%", marginBottom: 10 }}
        >
          <img src="/pay-icons/kakaopay-featured.png" alt="" style={{ height: 32 }} />
          <span style={{ fontSize: scaled(16) }}>카카오페이</span>
          <span style={{ fontSize: scaled(13), color: "#64748b" }}>{c.t.payment.kakaoPayHint}</span>
        </button>
      )}
      <div style={grid}>
        {visible.filter((m) => m.key === "card").map((m) => method(m.key, m.icon))}
        {easyVisible &&
          c.brands
            .filter((b) => b.key !== "kakaopay")
            .map((b) => (
              <button
                key={b.key}
                type="button"
                aria-pressed={c.method === "easy" && c.brand === b.key}
                onClick={() => c.selectMethod("easy", b.key)}
                style={{ ...choiceStyle(c.brand === b.key), fontSize: scaled(15) }}
              >
                <img src={b.icon} alt="" style={{ height: 28 }} />
                {b.label}
              </button>
            ))}
        {visible.filter((m) => m.key === "store_prepaid").map((m) => method(m.key, m.icon))}
      </div>
    </Section>
  );
}
