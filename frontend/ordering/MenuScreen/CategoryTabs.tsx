import type { KioskMenuCategory } from "../menuRecords";

/** The category tabs above the grid; the chosen one is pressed. */
export function CategoryTabs({
  tabs,
  selectedId,
  label,
  compact,
  scaled,
  onChoose,
}: {
  tabs: KioskMenuCategory[];
  selectedId: string | null;
  label: (c: KioskMenuCategory) => string;
  compact: boolean;
  scaled: (n: number) => number;
  onChoose: (c: KioskMenuCategory) => void;
}) {
  return (
    <nav
      aria-label="카테고리"
      style={{
        background: "#fff",
        borderBottom: "1px solid #e2e8f0",
        padding: compact ? "10px 16px" : "16px 24px",
        display: "flex",
        flexWrap: "wrap",
        justifyContent: "center",
        gap: 10,
      }}
    >
      {tabs.map((c) => {
        const on = c.id === selectedId;
        return (
          <button
            key={c.id}
            type="button"
            aria-pressed={on}
            onClick={() => onChoose(c)}
            style={{
              padding: compact ? "10px 18px" : "14px 32px",
              borderRadius: compact ? 12 : 14,
              border: "none",
              background: on ? "#2563eb" : "#f1f5f9",
              color: on ? "#fff" : "#64748b",
              fontWeight: 700,
              whiteSpace: "nowrap",
              fontSize: scaled(compact ? 15 : 17),
              boxShadow: on ? "0 4px 12px rgba(37,99,235,0.3)" : "none",
            }}
          >
            {label(c)}
          </button>
        );
      })}
    </nav>
  );
}
