// Loaded only while the host is driven by WebDriver (`navigator.webdriver`):
// the end-to-end tests commit orders the way the checkout does, through the
// provider's own `createKioskOrder`, ask the checkout's offline pre-flight
// question before a charge, and read the offline queue. It offers a page
// script nothing beyond what the provider already gives the screens.

import { useEffect } from "react";
import type { KioskOrderRequest, KioskOrderResult } from "./kioskOrders";
import { forceOfflineQueueSync, offlineQueue } from "./offlineQueueSync";

declare global {
  interface Window {
    __kioskOrderAutomation?: unknown;
  }
}

export interface OrderAutomationDeps {
  createKioskOrder: (request: KioskOrderRequest) => Promise<KioskOrderResult>;
  canQueueOffline: (request: KioskOrderRequest) => boolean;
  connectivity: string;
}

/**
 * The checkout's question before a card or simple-pay charge: online every
 * charge may start; otherwise only one whose order the queue could still take.
 * The request is asked about as the checkout asks, before any card evidence.
 */
export function preflightOfflineOrder(
  deps: Pick<OrderAutomationDeps, "canQueueOffline" | "connectivity">,
  request: KioskOrderRequest,
): { ok: true } | { ok: false; error: string } {
  if (deps.connectivity === "online") return { ok: true };
  const cardInfo = { ...request.cardInfo };
  delete cardInfo.kicc_terminal;
  return deps.canQueueOffline({ ...request, cardInfo })
    ? { ok: true }
    : { ok: false, error: "OFFLINE_QUEUE_FULL" };
}

export function useOrderAutomation({
  createKioskOrder,
  canQueueOffline,
  connectivity,
}: OrderAutomationDeps): void {
  useEffect(() => {
    if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
    window.__kioskOrderAutomation = {
      createKioskOrder,
      preflightOfflineOrder: (request: KioskOrderRequest) =>
        preflightOfflineOrder({ canQueueOffline, connectivity }, request),
      queueEntries: () => offlineQueue().getOfflineQueueEntries(),
      syncQueue: () => forceOfflineQueueSync(),
    };
  }, [createKioskOrder, canQueueOffline, connectivity]);
}
