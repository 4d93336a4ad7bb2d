import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";

/** "스탬프를 적립하시겠습니까?" with yes and no. */
export function AskStep({ onYes, onNo }: { onYes: () => void; onNo: () => void }) {
  const { t } = useLanguage();
  const { scaled } = useAccessibility();
  const choice = (mark: string, label: string, onClick: () => void, primary: boolean) => (
    <button
      type="button"
      onClick={onClick}
      style={{
        flex: 1,
        padding: "28px 0",
        borderRadius: 20,
        border: "none",
        background: primary ? "#2563eb" : "#f1f5f9",
        color: primary ? "#fff" : "#334155",
        fontSize: scaled(30),
        fontWeight: 900,
      }}
    >
      {mark} {label}
    </button>
  );
  return (
    <div style={{ textAlign: "center" }}>
      <h2
        id="membership-title"
        style={{ fontSize: scaled(38), fontWeight: 900, margin: "8px 0 16px" }}
      >
        {t.stamp.askTitle}
      </h2>
      <p
        style={{
          fontSize: scaled(20),
          color: "#475569",
          whiteSpace: "pre-line",
          margin: "0 0 32px",
        }}
      >
        {t.stamp.askDesc}
      </p>
      <div style={{ display: "flex", gap: 16 }}>
        {choice("✓", t.stamp.yes, onYes, true)}
        {choice("✕", t.stamp.no, onNo, false)}
      </div>
    </div>
  );
}
