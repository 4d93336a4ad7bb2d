import type { CSSProperties } from "react";
import type { KeypadRows } from "../../shared/keypad";
import { Keypad as SharedKeypad } from "../../shell/keypad/Keypad";

export interface KeypadProps {
  rows: KeypadRows;
  onKey: (key: string) => void;
  disabled?: boolean;
  /** Text size of the keys, already scaled. */
  size: number;
  /** Height of a key in pixels. */
  keyHeight?: number;
}

const pad: CSSProperties = { display: "flex", flexDirection: "column", gap: 10, marginTop: 16 };
const row: CSSProperties = { display: "flex", gap: 10, justifyContent: "center" };

/** An on-screen keypad; each key reports its own text. */
export function Keypad({ rows, onKey, disabled, size, keyHeight = 80 }: KeypadProps) {
  const key: CSSProperties = {
    flex: 1,
    maxWidth: 180,
    height: keyHeight,
    borderRadius: 14,
    border: "2px solid #e2e8f0",
    background: "#fff",
    color: "#1e293b",
    fontSize: size,
    fontWeight: 800,
  };
  return (
    <SharedKeypad
      rows={rows}
      onKey={onKey}
      disabled={disabled}
      look={{ pad, row, key: () => key }}
    />
  );
}
