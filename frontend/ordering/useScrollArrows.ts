// Arrow buttons that scroll a list which cannot be dragged: a tap pages by a
// share of the visible height; a press held past 220 ms scrolls on every frame
// until release or the end.

import { useCallback, useRef, useState, type PointerEvent, type RefObject } from "react";
import { isScrollAtEnd } from "./menuGrid";

export const SCROLL_HOLD_DELAY_MS = 220;
export const SCROLL_REMEASURE_MS = 340;

export interface ScrollArrowOptions {
  holdStep: number; // pixels per animation frame while held
  pageRatio: number; // share of the visible height per tap
}

export function useScrollArrows(ref: RefObject<HTMLElement | null>, options: ScrollArrowOptions) {
  const [flags, setFlags] = useState({ atTop: true, atBottom: true, overflow: false });
  const press = useRef<{
    timer: ReturnType<typeof setTimeout> | null;
    frame: number | null;
    held: boolean;
    dir: "up" | "down" | null;
  }>({ timer: null, frame: null, held: false, dir: null });

  const remeasure = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    setFlags({
      atTop: el.scrollTop <= 0,
      atBottom: isScrollAtEnd(el),
      overflow: el.scrollHeight > el.clientHeight + 1,
    });
  }, [ref]);

  const atEnd = (dir: "up" | "down") => {
    const el = ref.current;
    if (!el) return true;
    return dir === "up" ? el.scrollTop <= 0 : isScrollAtEnd(el);
  };

  const stop = () => {
    const p = press.current;
    if (p.timer) clearTimeout(p.timer);
    if (p.frame !== null) cancelAnimationFrame(p.frame);
    p.timer = null;
    p.frame = null;
  };

  const end = () => {
    const p = press.current;
    if (!p.dir) return;
    const dir = p.dir;
    const wasHeld = p.held;
    stop();
    p.dir = null;
    p.held = false;
    const el = ref.current;
    if (!wasHeld && el) {
      const by = Math.round(options.pageRatio * el.clientHeight);
      el.scrollBy?.({ top: dir === "up" ? -by : by, behavior: "smooth" });
      setTimeout(remeasure, SCROLL_REMEASURE_MS);
    }
  };

  const handlers = (dir: "up" | "down") => ({
    onPointerDown: (e: PointerEvent<HTMLElement>) => {
      if (atEnd(dir)) return;
      e.currentTarget.setPointerCapture?.(e.pointerId);
      const p = press.current;
      stop();
      p.dir = dir;
      p.held = false;
      p.timer = setTimeout(() => {
        p.held = true;
        const step = () => {
          const el = ref.current;
          if (!el || p.dir !== dir) return;
          el.scrollTop += dir === "up" ? -options.holdStep : options.holdStep;
          remeasure();
          if (atEnd(dir)) return;
          p.frame = requestAnimationFrame(step);
        };
        p.frame = requestAnimationFrame(step);
      }, SCROLL_HOLD_DELAY_MS);
    },
    onPointerUp: end,
    onPointerCancel: end,
    onLostPointerCapture: end,
  });

  return { ...flags, remeasure, handlers };
}
