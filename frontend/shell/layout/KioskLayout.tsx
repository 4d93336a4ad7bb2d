import { useCallback } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";
import { useAccessibility } from "../accessibility/AccessibilityProvider";
import { useAdminHotspot } from "../adminHotspot";
import { useLanguage } from "../i18n/LanguageProvider";
import { useStoreConnection } from "../storeConnection/StoreConnectionProvider";
import { AccessibilityToolbar } from "./AccessibilityToolbar";
import { useCustomerCart } from "./customerCart";
import { idleCountdownLevel, useIdleCountdown } from "./idleCountdown";
import { StatusStripSlot } from "./StatusStrip";

const PILL_COLOURS = {
  normal: { background: "#f1f5f9", color: "#64748b", border: "#e2e8f0" },
  warn: { background: "#fef3c7", color: "#b45309", border: "#fde68a" },
  danger: { background: "#fee2e2", color: "#dc2626", border: "#fecaca" },
} as const;

const STEPS = [
  { path: "/menu", n: 1 },
  { path: "/payment", n: 2 },
] as const;

export function KioskLayout() {
  const { t } = useLanguage();
  const { scaled, isSeniorMode } = useAccessibility();
  const { connection } = useStoreConnection();
  const cart = useCustomerCart();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const onBrandTap = useAdminHotspot();

  const onExpire = useCallback(() => {
    cart?.clear();
    navigate("/");
  }, [cart, navigate]);
  const remaining = useIdleCountdown(onExpire, pathname);
  const pill = PILL_COLOURS[idleCountdownLevel(remaining)];
  const position = STEPS.find((s) => s.path === pathname)?.n ?? 0;

  return (
    <div
      style={{
        width: "100%",
        height: "100%",
        display: "flex",
        flexDirection: "column",
        background: "#f8fafc",
      }}
    >
      <StatusStripSlot />
      {isSeniorMode && (
        <div
          style={{
            height: 36,
            background: "#f59e0b",
            color: "#fff",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            flexShrink: 0,
          }}
        >
          <span style={{ fontSize: 18, fontWeight: 800 }}>{t.accessibility.largeText}</span>
          <span style={{ fontSize: 14, fontWeight: 600, marginLeft: 8 }}>
            {t.accessibility.seniorMode} ON
          </span>
        </div>
      )}
      <header
        style={{
          height: 80,
          padding: "0 32px",
          background: "#fff",
          borderBottom: "1px solid #e2e8f0",
          display: "flex",
          alignItems: "center",
          justifyContent: "space-between",
          flexShrink: 0,
          boxSizing: "border-box",
        }}
      >
        <div style={{ minWidth: 200, display: "flex", alignItems: "center", gap: 16 }}>
          {pathname === "/payment" && (
            <button
              type="button"
              onClick={() => navigate("/menu")}
              style={{
                padding: "8px 16px",
                borderRadius: 10,
                border: "none",
                background: "#f1f5f9",
                color: "#64748b",
                fontSize: scaled(16),
                fontWeight: 600,
              }}
            >
              {t.layout.back}
            </button>
          )}
          <span
            aria-hidden="true"
            onClick={onBrandTap}
            style={{
              fontSize: 22,
              fontWeight: 800,
              color: "#2563eb",
              cursor: "pointer",
              userSelect: "none",
            }}
          >
            Pernavik
          </span>
        </div>
        <div style={{ display: "flex", gap: 32 }}>
          {STEPS.map((step) => {
            const active = position > 0 && step.n <= position;
            return (
              <div
                key={step.n}
                style={{ display: "flex", alignItems: "center", gap: 8, opacity: active ? 1 : 0.4 }}
              >
                <span
                  style={{
                    width: scaled(32),
                    height: scaled(32),
                    borderRadius: "50%",
                    display: "inline-flex",
                    alignItems: "center",
                    justifyContent: "center",
                    fontSize: scaled(14),
                    fontWeight: 700,
                    background: active ? "#2563eb" : "#e2e8f0",
                    color: active ? "#fff" : "#94a3b8",
                  }}
                >
                  {step.n}
                </span>
                <span style={{ fontSize: scaled(16), fontWeight: 600, color: "#1e293b" }}>
                  {step.n === 1 ? t.layout.stepMenu : t.layout.stepPayment}
                </span>
              </div>
            );
          })}
        </div>
        <div
          style={{
            minWidth: 200,
            display: "flex",
            alignItems: "center",
            justifyContent: "flex-end",
            gap: 12,
          }}
        >
          {connection && (
            <span
              style={{
                fontSize: 14,
                fontWeight: 600,
                color: "#64748b",
                maxWidth: 160,
                whiteSpace: "nowrap",
                overflow: "hidden",
                textOverflow: "ellipsis",
              }}
            >
              {connection.storeName}
            </span>
          )}
          <span
            role="status"
            aria-live="polite"
            aria-atomic="true"
            style={{
              display: "inline-flex",
              gap: 4,
              padding: "6px 12px",
              borderRadius: 999,
              border: `1px solid ${pill.border}`,
              background: pill.background,
              color: pill.color,
              fontSize: scaled(14),
              fontWeight: 700,
              whiteSpace: "nowrap",
              transition: "background-color 0.3s, color 0.3s, border-color 0.3s",
            }}
          >
            ⏱ {t.layout.idleCountdown(remaining)}
          </span>
        </div>
      </header>
      <main style={{ flex: 1, overflow: "hidden", minHeight: 0 }}>
        <Outlet />
      </main>
      <AccessibilityToolbar variant="dark" />
    </div>
  );
}
