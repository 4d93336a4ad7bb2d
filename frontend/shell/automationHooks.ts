// Loaded only while the host is driven by WebDriver (`navigator.webdriver`):
// the end-to-end tests reach the payment road's building blocks from the page.
// It offers a page script nothing beyond what the command bridge already does.

import * as paymentBridge from "../shared/payment/paymentBridge";
import * as purchaseWal from "../shared/payment/purchaseWal";
import { appIncidentReporter } from "../shared/payment/appIncidentReporter";
import { ensurePaymentModuleReady } from "../shared/payment/paymentModuleReadiness";

declare global {
  interface Window {
    __kioskAutomation?: unknown;
  }
}

export function installAutomationHooks(): void {
  window.__kioskAutomation = {
    paymentBridge,
    purchaseWal,
    ensurePaymentModuleReady: () => ensurePaymentModuleReady(),
    flushIncidents: () => appIncidentReporter().flush(),
  };
}
