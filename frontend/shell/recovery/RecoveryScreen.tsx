// What the page shows in place of a screen that failed to render. It is kept
// plain on purpose: fixed texts and inline styles, nothing that reads the data or
// the screens that may have caused the failure.

import type { ReactNode } from "react";

export type RecoveryPhase = "returning" | "held" | "resting";

const TEXTS: Record<RecoveryPhase, { title: string; body: string }> = {
  returning: {
    title: "화면을 표시하지 못했습니다",
    body: "잠시 후 처음 화면으로 돌아갑니다.",
  },
  held: {
    title: "결제를 처리하고 있습니다",
    body: "다시 결제하지 말고 잠시만 기다려 주세요. 처리가 끝나면 처음 화면으로 돌아갑니다.",
  },
  resting: {
    title: "화면을 표시하지 못했습니다",
    body: "직원을 호출해 주세요. 1분마다 다시 시도합니다.",
  },
};

export function RecoveryScreen({
  phase,
  staffCall,
}: {
  phase: RecoveryPhase;
  staffCall?: ReactNode;
}) {
  const text = TEXTS[phase];
  return (
    <div
      role="alert"
      data-testid={`recovery-${phase}`}
      style={{
        position: "fixed",
        inset: 0,
        display: "grid",
        placeContent: "center",
        justifyItems: "center",
        rowGap: 24,
        padding: 48,
        background: "#0f172a",
        color: "#fff",
        textAlign: "center",
      }}
    >
      <h1 style={{ margin: 0, fontSize: 44, fontWeight: 900 }}>{text.title}</h1>
      <p style={{ margin: 0, fontSize: 26, lineHeight: 1.5, color: "#cbd5e1" }}>{text.body}</p>
      {phase === "resting" && staffCall}
    </div>
  );
}
