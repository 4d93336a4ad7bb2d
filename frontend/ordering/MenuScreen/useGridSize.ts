import { useEffect, useEffectEvent, useRef, useState } from "react";
import { useScrollArrows } from "../useScrollArrows";

/**
 * The grid's element, its measured height and the window's, kept current on a
 * resize of either, and its scroll arrows. `measure` reads them again, as the
 * grid's scrolling and a new page need.
 */
export function useGridSize() {
  const [windowHeight, setWindowHeight] = useState(() => window.innerHeight);
  const [gridHeight, setGridHeight] = useState(0);
  const gridRef = useRef<HTMLDivElement>(null);
  const arrows = useScrollArrows(gridRef, { holdStep: 16, pageRatio: 0.85 });

  const measure = () => {
    const el = gridRef.current;
    if (el) setGridHeight(el.clientHeight);
    arrows.remeasure();
  };
  const remeasure = useEffectEvent(measure);
  const onResize = useEffectEvent(() => {
    setWindowHeight(window.innerHeight);
    measure();
  });

  useEffect(() => {
    const resized = () => onResize();
    window.addEventListener("resize", resized);
    const el = gridRef.current;
    const observer =
      el && typeof ResizeObserver !== "undefined" ? new ResizeObserver(() => remeasure()) : null;
    if (el && observer) observer.observe(el);
    return () => {
      window.removeEventListener("resize", resized);
      observer?.disconnect();
    };
  }, []);

  return { gridRef, arrows, windowHeight, gridHeight, measure };
}
