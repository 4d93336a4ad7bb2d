// The voucher side effects of the checkout wired to the kiosk: the back-end
// client for the broker, the terminal for the voucher cash receipt, the
// evidence reporter and the purchase archive for what goes to head office.

import { isSupabaseConfigured, supabase } from "../../shell/backendClient";
import { isNativeShell } from "../../shell/native";
import { recordTerminalIncident } from "../../shared/payment/appIncidentReporter";
import {
  cancelCashReceipt,
  requestCashReceipt,
  requestIdentifierInput,
} from "../../shared/payment/paymentBridge";
import { archivePurchaseWalEntry } from "../../shared/payment/purchaseWal";
import type { CashReceiptPurpose } from "../gifticon/voucherRules";
import { createVoucherSideEffects, type VoucherSteps } from "../gifticon/voucherSideEffects";
import type { Stage } from "../stages";
import type { CheckoutSession } from "./CheckoutSession";

export interface VoucherScreenHooks {
  cashReceiptPurpose: () => CashReceiptPurpose;
  removeVoucher: () => void;
}

export function appVoucherSteps(
  session: () => CheckoutSession | null,
  screen: () => VoucherScreenHooks,
): VoucherSteps<Stage> {
  const sale = () => {
    const s = session();
    try {
      return s ? s.current : null;
    } catch {
      return null;
    }
  };
  return createVoucherSideEffects<Stage>({
    client: () => (isSupabaseConfigured() ? supabase : null),
    isOnline: () => sale()?.online ?? false,
    device: () => ({
      storeId: sale()?.storeId ?? null,
      deviceOrderToken: sale()?.deviceOrderToken ?? null,
    }),
    isStageCurrent: (stage) => session()?.isStageCurrent(stage) ?? false,
    voucher: () => sale()?.amounts.voucherRedemption ?? null,
    cashReceiptPurpose: () => screen().cashReceiptPurpose(),
    sideEffectBlock: () => session()?.view.sideEffectBlock ?? null,
    blockForSideEffects: (reason) => session()?.blockForSideEffects(reason) ?? reason,
    removeVoucher: () => screen().removeVoucher(),
    clientOrderId: () => {
      const s = session();
      return s?.purchase?.clientOrderId ?? s?.ambiguousClientOrderId ?? null;
    },
    isNativeShell,
    requestCashReceipt,
    cancelCashReceipt,
    requestIdentifierInput,
    recordIncident: (state, amount, method, result, ids) =>
      recordTerminalIncident(state, amount, method, result, null, null, ids),
    archiveEntry: archivePurchaseWalEntry,
    newId: () => crypto.randomUUID(),
    now: () => new Date(),
  });
}
