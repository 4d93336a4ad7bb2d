import type { CSSProperties, ReactNode } from "react";

export interface DialogProps {
  label: string;
  /** Stacking level of the backdrop. */
  zIndex: number;
  backdrop?: string;
  /** A touch on the backdrop; the dialog keeps touches on itself to itself. */
  onBackdrop?: () => void;
  style?: CSSProperties;
  children: ReactNode;
}

/** A modal window centred over the whole screen on a backdrop of its own. */
export function Dialog({
  label,
  zIndex,
  backdrop = "rgba(0,0,0,0.5)",
  onBackdrop,
  style,
  children,
}: DialogProps) {
  return (
    <div
      role="presentation"
      onClick={onBackdrop}
      style={{
        position: "fixed",
        inset: 0,
        zIndex,
        background: backdrop,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        onClick={(e) => e.stopPropagation()}
        style={{ background: "#fff", boxSizing: "border-box", ...style }}
      >
        {children}
      </div>
    </div>
  );
}

/** A whole-screen column with its content centred both ways. */
export const FULL_SCREEN_CENTRED: CSSProperties = {
  position: "fixed",
  inset: 0,
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  justifyContent: "center",
};
