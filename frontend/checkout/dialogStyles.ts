import type { CSSProperties } from "react";

// The look the checkout's payment dialogs share: a white card on the page
// dimmed to 60 % black, large touch buttons.

export const overlayStyle: CSSProperties = {
  position: "fixed",
  inset: 0,
  background: "rgba(0, 0, 0, 0.6)",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  zIndex: 1000,
};

export const cardStyle: CSSProperties = {
  position: "relative",
  background: "#fff",
  borderRadius: 24,
  padding: "28px 32px",
  boxSizing: "border-box",
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  gap: 14,
  textAlign: "center",
  boxShadow: "0 20px 60px rgba(0, 0, 0, 0.3)",
};

const button: CSSProperties = {
  minHeight: 60,
  padding: "0 24px",
  borderRadius: 14,
  fontSize: 20,
  fontWeight: 700,
  cursor: "pointer",
  border: "none",
};

export const primaryButton: CSSProperties = { ...button, background: "#1f2937", color: "#fff" };
export const secondaryButton: CSSProperties = {
  ...button,
  background: "#f3f4f6",
  color: "#111827",
  border: "1px solid #d1d5db",
};
export const disabledLook: CSSProperties = { opacity: 0.45, cursor: "default" };

export const errorBoxStyle: CSSProperties = {
  width: "100%",
  boxSizing: "border-box",
  padding: "12px 16px",
  borderRadius: 12,
  background: "#fff0f0",
  border: "1px solid #ffc9c9",
  color: "#c92a2a",
  fontSize: 17,
  whiteSpace: "pre-line",
};

export const keypadGrid: CSSProperties = {
  display: "grid",
  gridTemplateColumns: "repeat(3, 1fr)",
  gap: 10,
  width: "100%",
};

export const keyButton: CSSProperties = {
  ...secondaryButton,
  minHeight: 64,
  fontSize: 26,
  padding: 0,
};
