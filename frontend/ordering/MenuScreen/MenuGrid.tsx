import type { CSSProperties, ReactNode, RefObject } from "react";
import type { KioskMenuCategory } from "../menuRecords";
import { ScrollArrowColumn, type ScrollArrowColumnProps } from "../ScrollArrowColumn";

/** How the grid lays its cards out: whole pages of rows, or one scrolling list. */
export type GridLayout = { paged: true; rowsUsed: number } | { paged: false; columns: number };

/**
 * The chosen category's title and item count over its cards, with the scroll
 * arrows beside a scrolling grid and the page buttons under a paged one.
 */
export function MenuGrid({
  category,
  title,
  countLabel,
  layout,
  compact,
  scrollButtons,
  gridRef,
  arrows,
  onScroll,
  scaled,
  pageButtons,
  children,
}: {
  category: KioskMenuCategory | null;
  title: string;
  countLabel: string;
  layout: GridLayout;
  compact: boolean;
  scrollButtons: boolean;
  gridRef: RefObject<HTMLDivElement | null>;
  arrows: ScrollArrowColumnProps["arrows"];
  onScroll: () => void;
  scaled: (n: number) => number;
  pageButtons: ReactNode;
  children: ReactNode;
}) {
  const gridStyle: CSSProperties = layout.paged
    ? {
        display: "grid",
        gridTemplateColumns: "repeat(4, 1fr)",
        gridTemplateRows: `repeat(${layout.rowsUsed}, minmax(0, 1fr))`,
        gap: 16,
        overflow: "hidden",
        touchAction: "none",
      }
    : {
        display: "grid",
        gridTemplateColumns: `repeat(${layout.columns}, 1fr)`,
        gap: compact ? 12 : 16,
        alignContent: "start",
        overflowY: "auto",
      };
  return (
    <section style={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}>
      {category && (
        <header
          style={{
            padding: compact ? "8px 24px" : "16px 24px",
            display: "flex",
            alignItems: "baseline",
            gap: 10,
          }}
        >
          {category.icon && <span style={{ fontSize: 28 }}>{category.icon}</span>}
          <h2 style={{ margin: 0, fontSize: scaled(22), fontWeight: 800, color: "#1e293b" }}>
            {title}
          </h2>
          <span style={{ fontSize: scaled(14), color: "#94a3b8", fontWeight: 500 }}>
            {countLabel}
          </span>
        </header>
      )}
      <div style={{ position: "relative", flex: 1, minHeight: 0 }}>
        <div
          ref={gridRef}
          data-testid="menu-grid"
          onScroll={onScroll}
          style={{
            ...gridStyle,
            height: "100%",
            boxSizing: "border-box",
            padding: compact ? "0 14px 14px" : "0 20px 20px",
            paddingRight: scrollButtons ? 92 : compact ? 14 : 20,
          }}
        >
          {children}
        </div>
        {scrollButtons && arrows.overflow && (
          <ScrollArrowColumn
            arrows={arrows}
            labels={{ up: "메뉴 위로 스크롤", down: "메뉴 아래로 스크롤" }}
            glyphs={{ up: "↑", down: "↓" }}
            size={68}
            fontSize={scaled(30)}
            place={{ right: 10, top: 12, bottom: 20 }}
          />
        )}
      </div>
      {pageButtons}
    </section>
  );
}
