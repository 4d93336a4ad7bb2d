import type { CSSProperties } from "react";

/** The page behind a dialog: dimmed to 60 % black and softened, the dialog centred on it. */
export const DIMMED_BACKDROP: CSSProperties = {
  position: "fixed",
  inset: 0,
  background: "rgba(0, 0, 0, 0.6)",
  backdropFilter: "blur(4px)",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
};
