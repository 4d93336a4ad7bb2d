import type { CSSProperties, ReactNode } from "react";

export interface DialogFrameProps {
  /** The heading's id, read out as the dialog's name. */
  labelledBy: string;
  /** Width of the card in pixels. */
  width: number;
  /** Upper bound of the width relative to the screen, "96%" by default. */
  maxWidth?: string;
  /** Stacking layer; a dialog opened over another takes a higher one. */
  layer?: number;
  /** A touch on the dimmed area around the card; nothing when absent. */
  onBackdrop?: () => void;
  testId?: string;
  children: ReactNode;
}

const backdrop: CSSProperties = {
  position: "fixed",
  inset: 0,
  background: "rgba(0,0,0,0.6)",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
};

/** A white card over the screen dimmed to 60 % black. */
export function DialogFrame({
  labelledBy,
  width,
  maxWidth = "96%",
  layer = 300,
  onBackdrop,
  testId,
  children,
}: DialogFrameProps) {
  return (
    <div
      role="presentation"
      data-testid={testId ? `${testId}-backdrop` : undefined}
      style={{ ...backdrop, zIndex: layer }}
      onClick={(e) => {
        if (e.target === e.currentTarget) onBackdrop?.();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        data-testid={testId}
        style={{
          position: "relative",
          width,
          maxWidth,
          maxHeight: "94vh",
          overflowY: "auto",
          background: "#fff",
          borderRadius: 28,
          padding: "36px 32px",
          boxSizing: "border-box",
          color: "#1e293b",
          boxShadow: "0 20px 60px rgba(0,0,0,0.3)",
        }}
      >
        {children}
      </div>
    </div>
  );
}

/** The ✕ in the card's corner. */
export function CloseButton({ onClick, disabled }: { onClick: () => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      aria-label="닫기"
      disabled={disabled}
      onClick={onClick}
      style={{
        position: "absolute",
        top: 20,
        right: 20,
        width: 56,
        height: 56,
        borderRadius: 28,
        border: "none",
        background: "#f1f5f9",
        color: "#475569",
        fontSize: 28,
      }}
    >
      ✕
    </button>
  );
}

/** A dialog's error text, or nothing. */
export function ErrorBox({ message, size }: { message: string | null; size: number }) {
  if (!message) return null;
  return (
    <p
      role="alert"
      style={{
        margin: "16px 0 0",
        padding: "12px 16px",
        borderRadius: 12,
        background: "#fef2f2",
        color: "#dc2626",
        fontSize: size,
        fontWeight: 700,
        whiteSpace: "pre-line",
      }}
    >
      {message}
    </p>
  );
}

export type ActionTone = "primary" | "secondary";

/** A wide button of a dialog's bottom row. */
export function ActionButton({
  tone,
  disabled,
  onClick,
  size,
  children,
}: {
  tone: ActionTone;
  disabled?: boolean;
  onClick: () => void;
  size: number;
  children: ReactNode;
}) {
  const primary = tone === "primary";
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      style={{
        flex: primary ? 2 : 1,
        padding: "20px 0",
        borderRadius: 16,
        border: "none",
        fontSize: size,
        fontWeight: 800,
        background: primary ? (disabled ? "#cbd5e1" : "#2563eb") : "#f1f5f9",
        color: primary ? "#fff" : "#334155",
      }}
    >
      {children}
    </button>
  );
}

export function ActionRow({ children }: { children: ReactNode }) {
  return <div style={{ display: "flex", gap: 12, marginTop: 20 }}>{children}</div>;
}

/** A full-width button of a dialog's body; grey while disabled. */
export function WideButton({
  disabled,
  onClick,
  size,
  color = "#2563eb",
  outlined,
  children,
}: {
  disabled?: boolean;
  onClick: () => void;
  size: number;
  color?: string;
  outlined?: boolean;
  children: ReactNode;
}) {
  const fill = disabled ? "#cbd5e1" : color;
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      style={{
        width: "100%",
        marginTop: 16,
        padding: "20px 0",
        borderRadius: 16,
        border: outlined ? `2px solid ${fill}` : "none",
        background: outlined ? "#fff" : fill,
        color: outlined ? fill : "#fff",
        fontSize: size,
        fontWeight: 900,
      }}
    >
      {children}
    </button>
  );
}

/**
 * A dialog that takes a code: the ✕, the title and the line under it, closed
 * by a touch on the dimmed area unless `busy` says a check is running.
 */
export function CodeDialogFrame({
  id,
  width,
  title,
  intro,
  onClose,
  busy,
  scaled,
  children,
}: {
  id: string;
  width: number;
  title: ReactNode;
  intro: string;
  onClose: () => void;
  busy: () => boolean;
  scaled: (n: number) => number;
  children: ReactNode;
}) {
  return (
    <DialogFrame
      labelledBy={`${id}-title`}
      width={width}
      testId={id}
      onBackdrop={() => {
        if (!busy()) onClose();
      }}
    >
      <CloseButton onClick={onClose} />
      <h2
        id={`${id}-title`}
        style={{
          display: "flex",
          alignItems: "center",
          gap: 12,
          fontSize: scaled(30),
          margin: "4px 0 12px",
        }}
      >
        {title}
      </h2>
      <p style={{ fontSize: scaled(18), color: "#475569", margin: 0 }}>{intro}</p>
      {children}
    </DialogFrame>
  );
}

const PANEL_BACKGROUNDS = { info: "#eff6ff", plain: "#f8fafc", success: "#f0fdf4" } as const;

/** A tinted box inside a dialog (a member found, a preview, an offer). */
export function Panel({
  testId,
  tone,
  align = "left",
  children,
}: {
  testId: string;
  tone: keyof typeof PANEL_BACKGROUNDS;
  align?: "left" | "center";
  children: ReactNode;
}) {
  return (
    <div
      data-testid={testId}
      style={{
        marginTop: 16,
        padding: 18,
        borderRadius: 16,
        background: PANEL_BACKGROUNDS[tone],
        textAlign: align,
      }}
    >
      {children}
    </div>
  );
}
