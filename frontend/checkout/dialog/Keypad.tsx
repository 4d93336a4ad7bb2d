import type { KeypadRows } from "../../shared/keypad";

export interface KeypadProps {
  rows: KeypadRows;
  onKey: (key: string) => void;
  disabled?: boolean;
  /** Text size of the keys, already scaled. */
  size: number;
  /** Height of a key in pixels. */
  keyHeight?: number;
}

/** An on-screen keypad; each key reports its own text. */
export function Keypad({ rows, onKey, disabled, size, keyHeight = 80 }: KeypadProps) {
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 10, marginTop: 16 }}>
      {rows.map((row) => (
        <div key={row.join("")} style={{ display: "flex", gap: 10, justifyContent: "center" }}>
          {row.map((key) => (
            <button
              key={key}
              type="button"
              disabled={disabled}
              onClick={() => onKey(key)}
              style={{
                flex: 1,
                maxWidth: 180,
                height: keyHeight,
                borderRadius: 14,
                border: "2px solid #e2e8f0",
                background: "#fff",
                color: "#1e293b",
                fontSize: size,
                fontWeight: 800,
              }}
            >
              {key}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
