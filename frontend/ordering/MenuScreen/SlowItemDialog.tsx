import type { CSSProperties } from "react";

const backdrop: CSSProperties = {
  position: "fixed",
  inset: 0,
  background: "rgba(15,23,42,0.55)",
  zIndex: 300,
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
};

const card: CSSProperties = {
  maxWidth: 520,
  width: "90%",
  background: "#fff",
  borderRadius: 24,
  padding: "40px 36px 32px",
  textAlign: "center",
};

/** The warning before the options of an item that takes long to make. */
export function SlowItemDialog({
  text,
  prepTime,
  scaled,
  onDismiss,
  onCancel,
  onConfirm,
}: {
  text: { title: string; message: string; cancel: string; confirm: string };
  prepTime: string;
  scaled: (n: number) => number;
  /** A touch beside the dialog. */
  onDismiss: () => void;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const [first, second] = text.message.split("\n");
  const answer = (flex: number, background: string, color: string): CSSProperties => ({
    flex,
    padding: "22px 0",
    borderRadius: 16,
    border: "none",
    background,
    color,
    fontSize: scaled(26),
  });
  return (
    <div role="presentation" onClick={onDismiss} style={backdrop}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={text.title}
        onClick={(e) => e.stopPropagation()}
        style={card}
      >
        <div style={{ fontSize: 64 }}>🕒</div>
        <h2 style={{ fontSize: scaled(36), fontWeight: 900, color: "#b45309" }}>{text.title}</h2>
        <p style={{ fontSize: scaled(24), fontWeight: 700, lineHeight: 1.5 }}>
          {first}
          <br />
          <strong>{prepTime}</strong>
          <br />
          {second}
        </p>
        <div style={{ display: "flex", gap: 16 }}>
          <button type="button" onClick={onCancel} style={answer(1, "#f1f5f9", "#475569")}>
            {text.cancel}
          </button>
          <button type="button" onClick={onConfirm} style={answer(1.4, "#f59e0b", "#fff")}>
            {text.confirm}
          </button>
        </div>
      </div>
    </div>
  );
}
