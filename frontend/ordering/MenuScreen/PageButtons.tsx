import type { CSSProperties } from "react";

/** Previous and next page under the paged grid, with "page / pages" between them. */
export function PageButtons({
  page,
  pageCount,
  prevLabel,
  nextLabel,
  compact,
  scaled,
  onPage,
}: {
  page: number;
  pageCount: number;
  prevLabel: string;
  nextLabel: string;
  compact: boolean;
  scaled: (n: number) => number;
  onPage: (page: number) => void;
}) {
  const first = page === 0;
  const last = page >= pageCount - 1;
  return (
    <div
      style={{
        display: "flex",
        justifyContent: "center",
        alignItems: "center",
        gap: compact ? 12 : 16,
        padding: compact ? "8px 20px 10px" : "12px 24px 16px",
      }}
    >
      <button
        type="button"
        disabled={first}
        onClick={() => onPage(Math.max(0, page - 1))}
        style={pageButton(first, scaled, compact)}
      >
        {prevLabel}
      </button>
      <span
        data-testid="page-indicator"
        style={{ fontSize: scaled(18), fontWeight: 800, minWidth: 80, textAlign: "center" }}
      >
        {page + 1} / {pageCount}
      </span>
      <button
        type="button"
        disabled={last}
        onClick={() => onPage(Math.min(pageCount - 1, page + 1))}
        style={pageButton(last, scaled, compact)}
      >
        {nextLabel}
      </button>
    </div>
  );
}

function pageButton(
  disabled: boolean,
  scaled: (n: number) => number,
  compact: boolean,
): CSSProperties {
  return {
    flex: "0 1 220px",
    padding: compact ? "12px 18px" : "16px 24px",
    borderRadius: compact ? 12 : 14,
    border: "none",
    background: disabled ? "#cbd5e1" : "#2563eb",
    color: disabled ? "#94a3b8" : "#fff",
    fontSize: scaled(20),
    fontWeight: 800,
  };
}
