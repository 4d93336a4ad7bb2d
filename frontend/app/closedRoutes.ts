// When today's closing takes the routes over. A closing never cuts off money
// at the terminal or an order being committed: the checkout stays until that
// work has ended, and the completion screen that follows it shows the order
// number to its end. Only then does the store-closed screen take their place.

import { useEffect, useRef, useState } from "react";
import { CLOSED_SCREEN_BLOCKERS, useCriticalWorkActive } from "../shell/criticalWork";

/**
 * After the last money work ends the checkout still has to move on to the
 * completion screen; the closing waits this long for it.
 */
export const CLOSED_ROUTES_SETTLE_MS = 1000;

export const COMPLETE_PATH = "/complete";

export function useClosedRoutes(isClosed: boolean, pathname: string): boolean {
  const busy = useCriticalWorkActive(CLOSED_SCREEN_BLOCKERS);
  const [settling, setSettling] = useState(false);
  const wasBusy = useRef(busy);

  useEffect(() => {
    const ended = wasBusy.current && !busy;
    wasBusy.current = busy;
    if (!ended) return;
    setSettling(true);
    const timer = setTimeout(() => setSettling(false), CLOSED_ROUTES_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [busy]);

  return isClosed && !busy && !settling && pathname !== COMPLETE_PATH;
}
