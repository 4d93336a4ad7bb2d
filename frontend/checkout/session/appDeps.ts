// The checkout's logic wired to the kiosk: the back-end client, the payment
// bridge, the write-ahead client, the evidence reporter and local storage.

import { supabase } from "../../shell/backendClient";
import { isNativeShell } from "../../shell/native";
import { recordTerminalIncident } from "../../shared/payment/appIncidentReporter";
import {
  cancelCardPayment,
  cancelSimplePayment,
  resendLastTransaction,
} from "../../shared/payment/paymentBridge";
import {
  archiveAndClearPurchaseWal,
  archivePurchaseWalEntry,
  beginPurchaseWal,
  clearPurchaseWal,
  loadPurchaseWal,
  updatePurchaseWal,
} from "../../shared/payment/purchaseWal";
import { releaseStaleWithCheck } from "../../shared/payment/terminalCheckedRelease";
import type { CheckoutDeps, RpcReply } from "./types";
import type { VoucherSteps } from "./voucherSteps";

const log = (message: string, detail?: unknown) =>
  detail === undefined ? console.warn(message) : console.warn(message, detail);

export interface ScreenHooks {
  createOrder: CheckoutDeps["createOrder"];
  canQueueOffline: CheckoutDeps["canQueueOffline"];
  navigate: CheckoutDeps["navigate"];
  clearCart: () => void;
  voucher: VoucherSteps;
}

export function appCheckoutDeps(screen: () => ScreenHooks): CheckoutDeps {
  return {
    rpc: (name, params) => supabase.rpc(name, params) as unknown as PromiseLike<RpcReply>,
    createOrder: (request) => screen().createOrder(request),
    canQueueOffline: (request) => screen().canQueueOffline(request),
    navigate: (path, state) => screen().navigate(path, state),
    clearCart: () => screen().clearCart(),
    isNative: isNativeShell,
    terminal: {
      cancelCard: cancelCardPayment,
      cancelSimple: cancelSimplePayment,
      lastTransaction: resendLastTransaction,
    },
    purchase: {
      load: loadPurchaseWal,
      begin: beginPurchaseWal,
      update: updatePurchaseWal,
      clear: clearPurchaseWal,
      archiveEntry: archivePurchaseWalEntry,
      archiveAndClear: archiveAndClearPurchaseWal,
      releaseStale: releaseStaleWithCheck,
    },
    recordIncident: recordTerminalIncident,
    get voucher() {
      return screen().voucher;
    },
    storage: () => {
      try {
        return window.localStorage;
      } catch {
        return null;
      }
    },
    now: Date.now,
    uuid: () => crypto.randomUUID(),
    setTimer: (fn, ms) => window.setTimeout(fn, ms),
    clearTimer: (handle) => window.clearTimeout(handle as number),
    log,
  };
}
