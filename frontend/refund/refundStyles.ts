import type { CSSProperties } from "react";

// The refund screen's look: a light working surface for staff, large touch
// targets, green for what went through and red for what did not.

const card: CSSProperties = {
  background: "#fff",
  borderRadius: 16,
  padding: 20,
  color: "#1e293b",
  boxShadow: "0 1px 3px rgba(15, 23, 42, 0.12)",
};

const button: CSSProperties = {
  minHeight: 56,
  padding: "0 20px",
  borderRadius: 12,
  border: "1px solid #cbd5e1",
  background: "#fff",
  color: "#1e293b",
  fontSize: 18,
  fontWeight: 700,
};

export const refundStyles = {
  page: {
    position: "fixed",
    inset: 0,
    overflowY: "auto",
    display: "flex",
    flexDirection: "column",
    gap: 16,
    padding: 32,
    background: "#f1f5f9",
    color: "#1e293b",
  } satisfies CSSProperties,
  header: {
    display: "flex",
    alignItems: "center",
    gap: 12,
    flexWrap: "wrap",
  } satisfies CSSProperties,
  badge: {
    padding: "4px 12px",
    borderRadius: 999,
    background: "#fee2e2",
    color: "#991b1b",
    fontSize: 15,
    fontWeight: 800,
  } satisfies CSSProperties,
  title: { margin: 0, fontSize: 30, fontWeight: 800 } satisfies CSSProperties,
  subtitle: { margin: 0, fontSize: 17, color: "#475569" } satisfies CSSProperties,
  card,
  button,
  primary: {
    ...button,
    border: "none",
    background: "#dc2626",
    color: "#fff",
  } satisfies CSSProperties,
  disabled: { opacity: 0.5 } satisfies CSSProperties,
  chosen: { ...button, border: "2px solid #2563eb", background: "#eff6ff" } satisfies CSSProperties,
  columns: {
    display: "grid",
    gridTemplateColumns: "minmax(0, 2fr) minmax(0, 3fr)",
    gap: 16,
    alignItems: "start",
  } satisfies CSSProperties,
  staffGrid: {
    display: "grid",
    gridTemplateColumns: "repeat(3, 1fr)",
    gap: 12,
  } satisfies CSSProperties,
  keypad: {
    display: "grid",
    gridTemplateColumns: "repeat(3, 96px)",
    gap: 12,
    justifyContent: "center",
  } satisfies CSSProperties,
  key: { ...button, height: 72, fontSize: 26 } satisfies CSSProperties,
  dots: { display: "flex", gap: 14, justifyContent: "center" } satisfies CSSProperties,
  dot: (filled: boolean, error: boolean): CSSProperties => ({
    width: 18,
    height: 18,
    borderRadius: 9,
    border: `2px solid ${error ? "#dc2626" : "#1e293b"}`,
    background: filled ? (error ? "#dc2626" : "#1e293b") : "transparent",
  }),
  message: (kind: "success" | "error"): CSSProperties => ({
    ...card,
    padding: 14,
    fontSize: 17,
    fontWeight: 700,
    color: kind === "success" ? "#166534" : "#991b1b",
    background: kind === "success" ? "#dcfce7" : "#fee2e2",
  }),
  errorText: { margin: 0, color: "#991b1b", fontWeight: 700 } satisfies CSSProperties,
  muted: { margin: 0, color: "#64748b" } satisfies CSSProperties,
  orderCard: (selected: boolean): CSSProperties => ({
    ...card,
    padding: 16,
    textAlign: "left",
    width: "100%",
    border: selected ? "2px solid #2563eb" : "1px solid #e2e8f0",
    display: "flex",
    flexDirection: "column",
    gap: 4,
  }),
  row: { display: "flex", gap: 12, alignItems: "center", flexWrap: "wrap" } satisfies CSSProperties,
  field: {
    flex: 1,
    minHeight: 56,
    padding: "0 16px",
    borderRadius: 12,
    border: "1px solid #cbd5e1",
    fontSize: 18,
  } satisfies CSSProperties,
  table: { width: "100%", borderCollapse: "collapse", fontSize: 17 } satisfies CSSProperties,
  cell: {
    padding: "8px 4px",
    borderBottom: "1px solid #e2e8f0",
    textAlign: "left",
  } satisfies CSSProperties,
  confirm: {
    ...card,
    background: "#fef2f2",
    display: "flex",
    flexDirection: "column",
    gap: 8,
  } satisfies CSSProperties,
} as const;
