import { useEffect, useState } from "react";

export type ScreenFitMode = "auto" | "compact" | "off";

export const SCREEN_FIT_MODE_KEY = "kiosk_screen_fit_mode";
export const SCREEN_FIT_CHANGED_EVENT = "kiosk:screen-fit-changed";
export const SCREEN_FIT_BASE_WIDTH = 1080;
export const SCREEN_FIT_COMPACT_MAX_WIDTH = 900;
const SCALED_BELOW = 0.999;

export function readScreenFitMode(): ScreenFitMode {
  try {
    const raw = window.localStorage.getItem(SCREEN_FIT_MODE_KEY);
    return raw === "compact" || raw === "off" || raw === "auto" ? raw : "auto";
  } catch {
    return "auto";
  }
}

export function setScreenFitMode(mode: ScreenFitMode): void {
  try {
    window.localStorage.setItem(SCREEN_FIT_MODE_KEY, mode);
  } catch {
    // The page re-applies whatever storage holds.
  }
  window.dispatchEvent(new CustomEvent(SCREEN_FIT_CHANGED_EVENT));
}

export function computeScreenFitZoom(width: number, mode: ScreenFitMode): number {
  if (mode === "off" || width >= SCREEN_FIT_BASE_WIDTH) return 1;
  if (mode === "compact" || width <= SCREEN_FIT_COMPACT_MAX_WIDTH)
    return width / SCREEN_FIT_BASE_WIDTH;
  return 1;
}

export function currentScreenFitZoom(): number {
  return computeScreenFitZoom(window.innerWidth, readScreenFitMode());
}

export function applyScreenFit(): number {
  const root = document.documentElement;
  root.style.removeProperty("zoom");
  const factor = currentScreenFitZoom();
  if (factor < SCALED_BELOW) {
    root.style.setProperty("zoom", String(factor));
    return factor;
  }
  return 1;
}

export function useScreenScaled(): boolean {
  const [scaled, setScaled] = useState(() => currentScreenFitZoom() < SCALED_BELOW);
  useEffect(() => {
    const update = () => setScaled(currentScreenFitZoom() < SCALED_BELOW);
    window.addEventListener("resize", update);
    window.addEventListener(SCREEN_FIT_CHANGED_EVENT, update);
    update();
    return () => {
      window.removeEventListener("resize", update);
      window.removeEventListener(SCREEN_FIT_CHANGED_EVENT, update);
    };
  }, []);
  return scaled;
}
