// Loaded only while the host is driven by WebDriver (`navigator.webdriver`):
// the end-to-end tests and benchmarks reach the payment road's building blocks
// and the offline order queue from the page. It offers a page script nothing
// beyond what the command bridge already does.

import * as paymentBridge from "../shared/payment/paymentBridge";
import * as purchaseWal from "../shared/payment/purchaseWal";
import * as terminalCheckout from "../shared/payment/terminalCheckout";
import { appIncidentReporter, recordTerminalIncident } from "../shared/payment/appIncidentReporter";
import { ensurePaymentModuleReady } from "../shared/payment/paymentModuleReadiness";
import * as paymentRules from "../shared/payment/paymentRules";
import * as stalePurchaseRelease from "../shared/payment/stalePurchaseRelease";
import * as terminalCheckedRelease from "../shared/payment/terminalCheckedRelease";
import { beginCriticalWork } from "../shell/criticalWork";

declare global {
  interface Window {
    __kioskAutomation?: unknown;
  }
}

/** Installs the hooks, with the entry's own (`extra`). */
export function installAutomationHooks(extra: Record<string, unknown> = {}): void {
  window.__kioskAutomation = {
    paymentBridge,
    purchaseWal,
    terminalCheckout,
    paymentRules,
    stalePurchaseRelease,
    terminalCheckedRelease,
    recordTerminalIncident,
    ensurePaymentModuleReady: () => ensurePaymentModuleReady(),
    flushIncidents: () => appIncidentReporter().flush(),
    // The hold the checkout takes while money is at the terminal.
    beginCriticalWork,
    ...extra,
  };
}
