import { Keypad as SharedKeypad, type KeypadLook } from "../../shell/keypad/Keypad";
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

const LOOK: KeypadLook = { pad: keypadGrid, key: () => keyButton };
const DISABLED_LOOK: KeypadLook = {
  pad: keypadGrid,
  key: () => ({ ...keyButton, ...disabledLook }),
};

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
    <SharedKeypad
      rows={rows}
      onKey={onKey}
      disabled={disabled}
      groupLabel={label}
      look={disabled ? DISABLED_LOOK : LOOK}
    />
  );
}
