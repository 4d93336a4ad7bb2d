// Loaded only while the host is driven by WebDriver (`navigator.webdriver`):
// the end-to-end tests commit orders the way the checkout does, through the
// provider's own `createKioskOrder`, and read the offline queue. It offers a
// page script nothing beyond what the provider already gives the screens.

import { useEffect } from "react";
import type { KioskOrderRequest, KioskOrderResult } from "./kioskOrders";
import { forceOfflineQueueSync, offlineQueue } from "./offlineQueueSync";

declare global {
  interface Window {
    __kioskOrderAutomation?: unknown;
  }
}

export function useOrderAutomation(
  createKioskOrder: (request: KioskOrderRequest) => Promise<KioskOrderResult>,
): void {
  useEffect(() => {
    if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
    window.__kioskOrderAutomation = {
      createKioskOrder,
      queueEntries: () => offlineQueue().getOfflineQueueEntries(),
      syncQueue: () => forceOfflineQueueSync(),
    };
  }, [createKioskOrder]);
}
