import type { CSSProperties, ReactNode } from "react";

export type KeypadKeys = readonly (readonly string[])[];

/** How a screen's keypad looks and what its keys say. */
export interface KeypadLook {
  /** The box around the keys: a grid of them, or a column of rows with `row`. */
  pad: CSSProperties;
  /** When given, each row is a box of its own with this look. */
  row?: CSSProperties;
  key: (key: string) => CSSProperties;
  /** What a key shows, when it is not its own text. */
  text?: (key: string) => ReactNode;
  /** What a screen reader says for a key, when it is not its own text. */
  label?: (key: string) => string | undefined;
}

/** The light keys with a red delete key of the staff and connection pads. */
export function softKeyColours(isDelete: boolean): CSSProperties {
  return isDelete
    ? { background: "#fee2e2", color: "#dc2626" }
    : { background: "#f1f5f9", color: "#0f172a" };
}

export interface KeypadProps {
  /** The keys row by row; an empty string leaves its place blank. */
  rows: KeypadKeys;
  onKey: (key: string) => void;
  look: KeypadLook;
  disabled?: boolean;
  /** The name of the pad as a group, for screens that name it. */
  groupLabel?: string;
}

/**
 * The one on-screen keypad: each key reports its own text, and each screen
 * brings its keys, look and wording.
 */
export function Keypad({ rows, onKey, look, disabled, groupLabel }: KeypadProps) {
  const keyOf = (key: string, place: number) =>
    key === "" ? (
      <span key={place} />
    ) : (
      <button
        key={place}
        type="button"
        disabled={disabled}
        aria-label={look.label?.(key)}
        onClick={() => onKey(key)}
        style={look.key(key)}
      >
        {look.text ? look.text(key) : key}
      </button>
    );
  const group = groupLabel === undefined ? {} : { role: "group", "aria-label": groupLabel };
  return (
    <div {...group} style={look.pad}>
      {look.row
        ? rows.map((row, r) => (
            <div key={r} style={look.row}>
              {row.map(keyOf)}
            </div>
          ))
        : rows.flat().map(keyOf)}
    </div>
  );
}
