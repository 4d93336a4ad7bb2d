import type { ReactNode, RefObject } from "react";
import { ScrollArrowColumn, type ScrollArrowColumnProps } from "../ScrollArrowColumn";

/**
 * The option groups between the picture and the foot: scrolled by touch, or in
 * the paged mode by the arrows beside them; the dialog's warning under them.
 */
export function OptionList({
  listRef,
  arrows,
  paged,
  empty,
  warning,
  scaled,
  children,
}: {
  listRef: RefObject<HTMLDivElement | null>;
  arrows: ScrollArrowColumnProps["arrows"];
  paged: boolean;
  /** The text shown instead of the groups when the item has none. */
  empty: string | null;
  warning: string | null;
  scaled: (n: number) => number;
  children: ReactNode;
}) {
  return (
    <div style={{ position: "relative", flex: "1 1 auto", minHeight: 0 }}>
      <div
        ref={listRef}
        onScroll={arrows.remeasure}
        data-testid="option-list"
        style={{
          height: "100%",
          overflowY: paged ? "hidden" : "auto",
          touchAction: paged ? "none" : "pan-y",
          padding: paged ? "16px 92px 16px 24px" : "16px 24px",
          boxSizing: "border-box",
        }}
      >
        {empty !== null ? (
          <p style={{ fontSize: scaled(18), color: "#64748b", textAlign: "center" }}>{empty}</p>
        ) : (
          children
        )}
        {warning && (
          <p role="alert" style={{ color: "#dc2626", fontSize: scaled(17), fontWeight: 700 }}>
            {warning}
          </p>
        )}
      </div>
      {paged && arrows.overflow && (
        <ScrollArrowColumn
          arrows={arrows}
          labels={{ up: "위로 스크롤", down: "아래로 스크롤" }}
          glyphs={{ up: "▲", down: "▼" }}
          size={64}
          fontSize={26}
          place={{ right: 12, top: 12, bottom: 12 }}
        />
      )}
    </div>
  );
}
