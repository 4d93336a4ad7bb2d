import type { DiscountGroupEntry } from "../../shared/discountGroups";
import { formatAmount } from "../../shell/i18n/format";
import { remainingTodayText } from "./groupPreview";

export interface GroupEntryListProps {
  /** How many codes are held; a code capped to nothing is held but not listed. */
  heldCount: number;
  capped: readonly DiscountGroupEntry[];
  total: number;
  overSubtotal: number | null;
  onRemove: (code: string) => void;
  onRemoveAll: () => void;
  scaled: (n: number) => number;
}

/** The codes added so far with what each grants, their sum and the cap notice. */
export function GroupEntryList({
  heldCount,
  capped,
  total,
  overSubtotal,
  onRemove,
  onRemoveAll,
  scaled,
}: GroupEntryListProps) {
  return (
    <div data-testid="group-entries" style={{ marginTop: 18, fontSize: scaled(18) }}>
      <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center" }}>
        <strong>{`추가된 코드 — 총 ${heldCount}건`}</strong>
        <button
          type="button"
          onClick={onRemoveAll}
          style={{ fontSize: scaled(16), padding: "6px 12px" }}
        >
          모두 제거
        </button>
      </div>
      {capped.map((entry, i) => {
        const remaining = remainingTodayText(entry);
        return (
          <div
            key={entry.code}
            data-testid="group-entry"
            style={{
              display: "flex",
              alignItems: "center",
              gap: 12,
              padding: "10px 0",
              borderBottom: "1px solid #e2e8f0",
            }}
          >
            <span>{`${i + 1}.`}</span>
            <span style={{ flex: 1, fontWeight: 800 }}>
              {entry.code}
              {remaining && (
                <span
                  style={{
                    display: "block",
                    fontSize: scaled(14),
                    color: "#64748b",
                    fontWeight: 600,
                  }}
                >
                  {remaining}
                </span>
              )}
            </span>
            <span style={{ fontWeight: 800 }}>{`-${formatAmount(entry.discount)}원`}</span>
            <button
              type="button"
              onClick={() => onRemove(entry.code)}
              style={{ fontSize: scaled(15), padding: "6px 10px" }}
            >
              제거
            </button>
          </div>
        );
      })}
      <div
        style={{ display: "flex", justifyContent: "space-between", marginTop: 10, fontWeight: 900 }}
      >
        <span>합산 할인</span>
        <span data-testid="group-total">{`-${formatAmount(total)}원`}</span>
      </div>
      {overSubtotal !== null && (
        <p style={{ margin: "6px 0 0", fontSize: scaled(15), color: "#b45309" }}>
          {`※ 주문 금액(${formatAmount(overSubtotal)}원)을 초과해 자동 조정됨`}
        </p>
      )}
    </div>
  );
}
