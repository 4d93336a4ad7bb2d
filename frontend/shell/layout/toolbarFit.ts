import { useEffect, useLayoutEffect, useState, type RefObject } from "react";

/**
 * How the toolbar's centre group makes room when the labels of a language do not
 * fit the strip, least first: its gaps, then its buttons' side padding, and last
 * its labels break onto a second line. The home and staff-call buttons never give.
 */
export const CENTRE_FIT_STEPS = [
  { gap: 12, padX: 14, wrap: false },
  { gap: 8, padX: 14, wrap: false },
  { gap: 4, padX: 14, wrap: false },
  { gap: 4, padX: 10, wrap: false },
  { gap: 4, padX: 6, wrap: false },
  { gap: 4, padX: 2, wrap: false },
  { gap: 4, padX: 2, wrap: true },
] as const;

export type CentreFit = (typeof CENTRE_FIT_STEPS)[number];

/**
 * The first step at which the group's content fits the group's width, measured
 * before the strip is painted. A change of `content` (the labels, the buttons
 * shown) or of the window's width starts again from the first step.
 */
export function useCentreFit(group: RefObject<HTMLElement | null>, content: string): CentreFit {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  const key = `${width}|${content}`;
  const [fit, setFit] = useState({ key, step: 0 });
  const step = fit.key === key ? fit.step : 0;
  useLayoutEffect(() => {
    const el = group.current;
    const overflows = el !== null && el.scrollWidth > el.clientWidth + 0.5;
    const next = overflows && step < CENTRE_FIT_STEPS.length - 1 ? step + 1 : step;
    if (fit.key !== key || fit.step !== next) setFit({ key, step: next });
  }, [group, key, step, fit.key, fit.step]);
  return CENTRE_FIT_STEPS[step];
}
