import type { SyntheticEvent, CSSProperties } from "react";
import { LANGUAGE_CODES, LANGUAGE_LABELS, type LanguageCode } from "../../shell/i18n";

const languageRow: CSSProperties = {
  position: "absolute",
  top: 40,
  left: 0,
  right: 0,
  display: "flex",
  justifyContent: "center",
  gap: 10,
};

/** The four languages across the top; the current one is pressed. */
export function LanguageButtons({
  lang,
  scaled,
  keep,
  onChoose,
}: {
  lang: LanguageCode;
  scaled: (n: number) => number;
  keep: (e: SyntheticEvent) => void;
  onChoose: (code: LanguageCode) => void;
}) {
  return (
    <div onClick={keep} style={languageRow}>
      {LANGUAGE_CODES.map((code) => (
        <button
          key={code}
          type="button"
          aria-pressed={code === lang}
          onClick={() => onChoose(code)}
          style={{
            padding: "10px 22px",
            borderRadius: 999,
            border: "none",
            background: code === lang ? "#2563eb" : "rgba(255,255,255,0.85)",
            color: code === lang ? "#fff" : "#1e293b",
            fontSize: scaled(18),
            fontWeight: 700,
          }}
        >
          {LANGUAGE_LABELS[code]}
        </button>
      ))}
    </div>
  );
}
