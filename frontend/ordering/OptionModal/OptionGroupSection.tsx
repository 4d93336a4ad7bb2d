import type { CSSProperties } from "react";
import type { LanguageCode } from "../../shell/i18n";
import {
  getLocalizedText,
  temperatureBadgeStyle,
  type KioskMenuOptionChoice,
  type KioskMenuOptionGroup,
} from "../menuRecords";
import { choicePriceLabel } from "../optionRules";

/** One option group: its title (marked when required) and a button for each choice. */
export function OptionGroupSection({
  group,
  chosen,
  lang,
  text,
  choiceSize,
  scaled,
  onTouch,
}: {
  group: KioskMenuOptionGroup;
  chosen: string[];
  lang: LanguageCode;
  text: { required: string; soldOut: string; pricePlus: (amount: number) => string };
  choiceSize: CSSProperties;
  scaled: (n: number) => number;
  onTouch: (choice: KioskMenuOptionChoice) => void;
}) {
  return (
    <section style={{ marginBottom: 20 }}>
      <h3
        style={{
          fontSize: scaled(20),
          fontWeight: 800,
          color: "#1e293b",
          margin: "8px 0",
        }}
      >
        {getLocalizedText(group, lang) || group.name}
        {group.required && (
          <span
            style={{
              marginLeft: 8,
              fontSize: scaled(13),
              color: "#fff",
              background: "#ef4444",
              borderRadius: 6,
              padding: "2px 8px",
            }}
          >
            {text.required}
          </span>
        )}
      </h3>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 12 }}>
        {group.choices.map((choice) => (
          <ChoiceButton
            key={choice.id}
            label={getLocalizedText(choice, lang) || choice.name}
            choice={choice}
            selected={chosen.includes(choice.id)}
            text={text}
            size={choiceSize}
            scaled={scaled}
            onTouch={() => onTouch(choice)}
          />
        ))}
      </div>
    </section>
  );
}

function ChoiceButton({
  label,
  choice,
  selected,
  text,
  size,
  scaled,
  onTouch,
}: {
  label: string;
  choice: KioskMenuOptionChoice;
  selected: boolean;
  text: { soldOut: string; pricePlus: (amount: number) => string };
  size: CSSProperties;
  scaled: (n: number) => number;
  onTouch: () => void;
}) {
  const sold = choice.isSoldOut;
  const pill = temperatureBadgeStyle(choice.name);
  return (
    <button
      type="button"
      aria-pressed={selected}
      aria-disabled={sold}
      onClick={onTouch}
      style={{
        ...size,
        borderRadius: 16,
        border: selected ? "4px solid #2563eb" : "2px solid #e2e8f0",
        background: sold ? "#f8fafc" : "#fff",
        opacity: sold ? 0.6 : 1,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        gap: 6,
      }}
    >
      {choice.image && (
        <img src={choice.image} alt="" style={{ width: 72, height: 72, objectFit: "contain" }} />
      )}
      <span
        style={{
          fontSize: scaled(18),
          fontWeight: 700,
          textDecoration: sold ? "line-through" : "none",
          ...(pill
            ? {
                color: pill.color,
                background: pill.background,
                border: `1px solid ${pill.border}`,
                borderRadius: 999,
                padding: "2px 12px",
              }
            : { color: "#1e293b" }),
        }}
      >
        {label}
      </span>
      <span style={{ fontSize: scaled(15), color: sold ? "#ef4444" : "#64748b" }}>
        {sold ? text.soldOut : choicePriceLabel(choice.price, text.pricePlus)}
      </span>
    </button>
  );
}
