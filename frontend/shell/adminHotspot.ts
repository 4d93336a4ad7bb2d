import { useCallback, useRef } from "react";

export const ADMIN_HOTSPOT_TAPS = 4;
export const ADMIN_HOTSPOT_WINDOW_MS = 3000;
export const ADMIN_POPUP_TOGGLE_EVENT = "kiosk:admin-popup-toggle";

/** One tap at `now` on a tap list; true when the gesture is complete (the list is then empty). */
export function registerHotspotTap(taps: number[], now: number): boolean {
  const recent = taps.filter((t) => now - t < ADMIN_HOTSPOT_WINDOW_MS);
  recent.push(now);
  taps.length = 0;
  if (recent.length >= ADMIN_HOTSPOT_TAPS) return true;
  taps.push(...recent);
  return false;
}

export function useAdminHotspot(): () => void {
  const taps = useRef<number[]>([]);
  return useCallback(() => {
    if (registerHotspotTap(taps.current, Date.now())) {
      window.dispatchEvent(new Event(ADMIN_POPUP_TOGGLE_EVENT));
    }
  }, []);
}
