import { useEffect, useEffectEvent, type CSSProperties, type ReactNode } from "react";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import { useAccessibility } from "../shell/accessibility/AccessibilityProvider";
import { useSpeech } from "../shell/accessibility/SpeechProvider";

export type DiningChoice = "dine-in" | "takeout";

const backdrop: CSSProperties = {
  position: "fixed",
  inset: 0,
  zIndex: 400,
  background: "rgba(15,23,42,0.72)",
  backdropFilter: "blur(6px)",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
};

// A modal layer that keeps every touch to itself: a touch on the backdrop
// neither closes the dialog nor reaches the screen below.
function Modal({
  labelId,
  children,
  z = 400,
}: {
  labelId: string;
  children: ReactNode;
  z?: number;
}) {
  const swallow = (e: { stopPropagation: () => void }) => e.stopPropagation();
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby={labelId}
      style={{ ...backdrop, zIndex: z }}
      onClick={swallow}
      onPointerDown={swallow}
      onTouchStart={swallow}
    >
      {children}
    </div>
  );
}

export function DiningChoiceDialog({
  open,
  onSelect,
  onCancel,
}: {
  open: boolean;
  onSelect: (choice: DiningChoice) => void;
  onCancel: () => void;
}) {
  const { t } = useLanguage();
  const { scaled } = useAccessibility();
  const { enabled, speak } = useSpeech();
  // Spoken once per opening.
  const announce = useEffectEvent(() => {
    if (open && enabled) speak(t.idle.diningChooseTitle, { interrupt: true });
  });
  useEffect(() => announce(), [open]);
  if (!open) return null;
  const choice = (value: DiningChoice, icon: string, label: string) => (
    <button
      type="button"
      onClick={() => onSelect(value)}
      style={{
        width: 340,
        height: 340,
        borderRadius: 32,
        border: "none",
        background: "#fff",
        boxShadow: "0 10px 30px rgba(0,0,0,0.25)",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 20,
      }}
    >
      {/* The picture keeps its size with large text, so that the label still fits the square. */}
      <span aria-hidden="true" style={{ fontSize: 120, lineHeight: 1.2 }}>
        {icon}
      </span>
      <span style={{ fontSize: scaled(38), fontWeight: 900, lineHeight: 1.2, color: "#1e293b" }}>
        {label}
      </span>
    </button>
  );
  return (
    <Modal labelId="dining-choice-title">
      <button
        type="button"
        aria-label={t.layout.home}
        onClick={onCancel}
        style={{
          position: "absolute",
          top: 40,
          right: 40,
          width: 80,
          height: 80,
          borderRadius: 40,
          border: "none",
          background: "rgba(255,255,255,0.15)",
          color: "#fff",
          fontSize: 44,
        }}
      >
        ×
      </button>
      <div style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 56 }}>
        <h2
          id="dining-choice-title"
          style={{ color: "#fff", fontSize: scaled(48), fontWeight: 900, margin: 0 }}
        >
          {t.idle.diningChooseTitle}
        </h2>
        <div style={{ display: "flex", gap: 40 }}>
          {choice("dine-in", "🍽", t.payment.dineIn)}
          {choice("takeout", "🥡", t.payment.takeout)}
        </div>
      </div>
    </Modal>
  );
}

export function TakeoutNoticeModal({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useLanguage();
  const { scaled } = useAccessibility();
  const { enabled, speak } = useSpeech();
  const announce = useEffectEvent(() => {
    if (open && enabled)
      speak(`${t.takeoutNotice.title} ${t.takeoutNotice.body.replace(/\n/g, " ")}`, {
        interrupt: true,
      });
  });
  useEffect(() => announce(), [open]);
  if (!open) return null;
  return (
    <Modal labelId="takeout-notice-title" z={410}>
      <div
        style={{
          width: "min(88%, 760px)",
          background: "#fff",
          borderRadius: 28,
          padding: "48px 40px 36px",
          textAlign: "center",
          boxShadow: "0 20px 60px rgba(0,0,0,0.35)",
        }}
      >
        <h2
          id="takeout-notice-title"
          style={{ fontSize: scaled(38), fontWeight: 900, color: "#1e293b", marginTop: 0 }}
        >
          {t.takeoutNotice.title}
        </h2>
        <p
          style={{
            fontSize: scaled(26),
            lineHeight: 1.6,
            color: "#334155",
            whiteSpace: "pre-line",
          }}
        >
          {t.takeoutNotice.body}
        </p>
        <button
          type="button"
          onClick={onClose}
          style={{
            width: "100%",
            marginTop: 24,
            padding: "26px 0",
            border: "none",
            borderRadius: 18,
            background: "#c0392b",
            color: "#fff",
            fontSize: scaled(32),
            fontWeight: 800,
          }}
        >
          {t.takeoutNotice.close}
        </button>
      </div>
    </Modal>
  );
}
