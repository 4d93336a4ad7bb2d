import { disabledLook, keyButton, keypadGrid } from "../dialogStyles";

export const NUMBER_KEYS = [
  ["1", "2", "3"],
  ["4", "5", "6"],
  ["7", "8", "9"],
  ["A", "0", "⌫"],
] as const;

export const AMOUNT_KEYS = [
  ["1", "2", "3"],
  ["4", "5", "6"],
  ["7", "8", "9"],
  ["00", "0", "⌫"],
] as const;

export function Keypad({
  rows,
  onKey,
  disabled = false,
  label,
}: {
  rows: readonly (readonly string[])[];
  onKey: (key: string) => void;
  disabled?: boolean;
  label: string;
}) {
  return (
    <div role="group" aria-label={label} style={keypadGrid}>
      {rows.flat().map((key) => (
        <button
          key={key}
          type="button"
          disabled={disabled}
          style={disabled ? { ...keyButton, ...disabledLook } : keyButton}
          onClick={() => onKey(key)}
        >
          {key}
        </button>
      ))}
    </div>
  );
}
