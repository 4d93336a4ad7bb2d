import type { ClipboardEvent, KeyboardEvent, MutableRefObject } from "react";
import { Keypad, softKeyColours, type KeypadLook } from "../../keypad/Keypad";
import { CODE_PREFIX, DELETE_KEY, connectionCodeKeypadRows } from "../connectionCode";

/** The brand's mark and name above the card. */
export function ConnectionBrand() {
  return (
    <>
      <div
        aria-hidden="true"
        style={{
          width: 100,
          height: 100,
          borderRadius: "50%",
          background: "#2563eb",
          border: "4px solid rgba(255,255,255,0.35)",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        <svg width="60" height="60" viewBox="0 0 60 60">
          <polygon points="30,2 58,30 30,58 2,30" fill="#fff" />
          <polygon points="30,16 44,30 30,44 16,30" fill="#fff" opacity="0.5" />
        </svg>
      </div>
      <div
        style={{
          fontSize: 48,
          fontWeight: 900,
          color: "#fff",
          fontStyle: "italic",
          textTransform: "uppercase",
        }}
      >
        Pernavik
      </div>
    </>
  );
}

/** The store the code connected, in place of the form. */
export function ConnectedNotice({
  storeName,
  text,
}: {
  storeName: string;
  text: { successTitle: string; successDesc: string };
}) {
  return (
    <div role="status">
      <svg width="64" height="64" viewBox="0 0 64 64" aria-hidden="true">
        <circle cx="32" cy="32" r="30" fill="#10b981" />
        <polyline
          points="18,33 28,43 46,23"
          fill="none"
          stroke="#fff"
          strokeWidth="6"
          strokeLinecap="round"
        />
      </svg>
      <h1 style={{ color: "#10b981", fontSize: 30, margin: "16px 0 8px" }}>{text.successTitle}</h1>
      <p style={{ fontSize: 22, fontWeight: 700, margin: "0 0 8px" }}>{storeName}</p>
      <p style={{ color: "#475569", margin: 0 }}>{text.successDesc}</p>
    </div>
  );
}

/**
 * The code's prefix and one box per character. The boxes take keys and pastes
 * but never open the on-screen keyboard; the keypad below types into them.
 */
export function CodeSlots({
  slots,
  failed,
  inputs,
  onKeyDown,
  onPaste,
}: {
  slots: string[];
  failed: boolean;
  inputs: MutableRefObject<Array<HTMLInputElement | null>>;
  onKeyDown: (index: number) => (event: KeyboardEvent<HTMLInputElement>) => void;
  onPaste: (event: ClipboardEvent<HTMLInputElement>) => void;
}) {
  return (
    <div
      style={{
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: 8,
        marginBottom: 20,
      }}
    >
      <span style={{ color: "#2563eb", fontFamily: "monospace", fontSize: 28, fontWeight: 700 }}>
        {CODE_PREFIX}
      </span>
      <span style={{ fontSize: 28, color: "#64748b" }}>-</span>
      {slots.map((ch, i) => (
        <input
          key={i}
          ref={(el) => {
            inputs.current[i] = el;
          }}
          aria-label={`code ${i + 1}`}
          data-slot={i}
          value={ch}
          readOnly
          inputMode="none"
          maxLength={1}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="characters"
          spellCheck={false}
          onKeyDown={onKeyDown(i)}
          onPaste={onPaste}
          style={{
            width: 56,
            height: 64,
            borderRadius: 12,
            border: `2px solid ${failed ? "#ef4444" : ch !== "" ? "#2563eb" : "#cbd5e1"}`,
            fontSize: 28,
            fontWeight: 700,
            fontFamily: "monospace",
            textAlign: "center",
            boxSizing: "border-box",
            outline: "none",
            caretColor: "transparent",
          }}
        />
      ))}
    </div>
  );
}

const CODE_PAD: KeypadLook = {
  pad: {
    display: "grid",
    gridTemplateColumns: "repeat(5, 56px)",
    gap: 6,
    maxWidth: 360,
    margin: "0 auto 16px",
    justifyContent: "center",
  },
  key: (key) => ({
    width: 56,
    height: 48,
    borderRadius: 10,
    border: "none",
    fontSize: 20,
    fontWeight: 700,
    ...softKeyColours(key === DELETE_KEY),
  }),
  label: (key) => (key === DELETE_KEY ? "delete" : key),
};

/** The letters, digits and delete key of the code. */
export function CodeKeypad({
  disabled,
  onKey,
}: {
  disabled: boolean;
  onKey: (key: string) => void;
}) {
  return (
    <Keypad rows={connectionCodeKeypadRows} look={CODE_PAD} disabled={disabled} onKey={onKey} />
  );
}

/** Why the code was not taken. */
export function ConnectError({ error }: { error: string }) {
  return (
    <p
      role="alert"
      style={{
        color: "#dc2626",
        display: "flex",
        alignItems: "center",
        gap: 8,
        justifyContent: "center",
      }}
    >
      <span
        aria-hidden="true"
        style={{
          width: 22,
          height: 22,
          borderRadius: "50%",
          background: "#dc2626",
          color: "#fff",
          display: "inline-flex",
          alignItems: "center",
          justifyContent: "center",
          fontWeight: 900,
        }}
      >
        !
      </span>
      {error}
    </p>
  );
}
