import type { CSSProperties } from "react";
import type { useScrollArrows } from "./useScrollArrows";

type Arrows = ReturnType<typeof useScrollArrows>;

export interface ScrollArrowColumnProps {
  arrows: Arrows;
  labels: { up: string; down: string };
  glyphs: { up: string; down: string };
  size: number;
  fontSize: number;
  place: CSSProperties;
}

/** The two round arrow buttons beside a list that cannot be dragged; an arrow at its end is dimmed. */
export function ScrollArrowColumn({
  arrows,
  labels,
  glyphs,
  size,
  fontSize,
  place,
}: ScrollArrowColumnProps) {
  return (
    <div
      style={{
        position: "absolute",
        ...place,
        display: "flex",
        flexDirection: "column",
        justifyContent: "space-between",
      }}
    >
      {(["up", "down"] as const).map((dir) => {
        const end = dir === "up" ? arrows.atTop : arrows.atBottom;
        return (
          <button
            key={dir}
            type="button"
            aria-label={labels[dir]}
            {...arrows.handlers(dir)}
            style={{
              width: size,
              height: size,
              borderRadius: size / 2,
              border: "none",
              background: "rgba(37,99,235,0.92)",
              color: "#fff",
              fontSize,
              fontWeight: 900,
              opacity: end ? 0.28 : 1,
              boxShadow: end ? "none" : "0 4px 12px rgba(0,0,0,0.2)",
            }}
          >
            {glyphs[dir]}
          </button>
        );
      })}
    </div>
  );
}
