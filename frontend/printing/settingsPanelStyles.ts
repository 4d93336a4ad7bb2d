import type { CSSProperties } from "react";

/** The serial speeds both settings panels offer, in this order. */
export const SERIAL_SPEEDS = [9600, 19200, 38400, 57600, 115200] as const;

const chipColours = {
  on: { background: "#dcfce7", color: "#166534" },
  off: { background: "#fee2e2", color: "#991b1b" },
  unknown: { background: "#f1f5f9", color: "#475569" },
};

export const panelStyles = {
  panel: {
    display: "flex",
    flexDirection: "column",
    gap: 10,
    padding: 20,
    borderRadius: 16,
    background: "#fff",
    color: "#1e293b",
  } satisfies CSSProperties,
  title: { margin: 0, fontSize: 22, fontWeight: 800 } satisfies CSSProperties,
  label: { fontSize: 15, fontWeight: 700, color: "#475569" } satisfies CSSProperties,
  hint: { margin: 0, fontSize: 14, color: "#64748b" } satisfies CSSProperties,
  amber: {
    margin: 0,
    padding: "10px 12px",
    borderRadius: 10,
    background: "#fef3c7",
    color: "#92400e",
    fontSize: 14,
  } satisfies CSSProperties,
  message: { margin: 0, fontSize: 15, fontWeight: 700 } satisfies CSSProperties,
  primary: {
    padding: "14px 0",
    borderRadius: 12,
    border: "none",
    background: "#2563eb",
    color: "#fff",
    fontSize: 17,
    fontWeight: 800,
  } satisfies CSSProperties,
  chip(connected: boolean | null): CSSProperties {
    const c =
      connected === null ? chipColours.unknown : connected ? chipColours.on : chipColours.off;
    return {
      alignSelf: "flex-start",
      padding: "6px 12px",
      borderRadius: 999,
      fontSize: 15,
      fontWeight: 700,
      ...c,
    };
  },
};
