// A payment the kiosk cannot settle goes to head office by itself: an evidence
// event first, then the purchase record (or, without one, an evidence entry of
// the session) into the archive, then the cart is emptied and the menu shown.
// Nothing is cancelled at the terminal on this road.

import { errorText } from "../../shell/errorText";
import type { CheckoutSession } from "./CheckoutSession";

export const DEFERRAL_REASON = "KIOSK_AUTO_DEFERRED_RECONCILIATION";
export const SESSION_BLOCK_KIND = "kiosk-session-payment-block";
export const EMERGENCY_NOTE_KEY = "kiosk_recovery_emergency_log_v1";
/** Notes kept; a later failure never erases an earlier one that is still this recent. */
export const EMERGENCY_NOTE_LIMIT = 20;
export const DEFERRAL_FALLBACK_MS = 1_500;

export interface EmergencyNote {
  recordedAt: string;
  reason: string;
  error: string;
  operationId: string | null;
  clientOrderId: string | null;
}

const isObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v);

/** The notes held under the key: a list, or the single note an older kiosk wrote. */
export function readEmergencyNotes(text: string | null): Record<string, unknown>[] {
  if (!text) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (Array.isArray(value)) return value.filter(isObject);
  return isObject(value) ? [value] : [];
}

/** Appends a note, keeping the newest `EMERGENCY_NOTE_LIMIT`; a storage failure is ignored. */
export function appendEmergencyNote(
  storage: Pick<Storage, "getItem" | "setItem"> | null,
  note: EmergencyNote,
): void {
  if (!storage) return;
  try {
    const notes = [...readEmergencyNotes(storage.getItem(EMERGENCY_NOTE_KEY)), { ...note }];
    storage.setItem(EMERGENCY_NOTE_KEY, JSON.stringify(notes.slice(-EMERGENCY_NOTE_LIMIT)));
  } catch {
    // The note is the last resort; nothing is left to tell.
  }
}

const blankToNull = (v: unknown) => (typeof v === "string" && v.trim() !== "" ? v.trim() : null);

function withoutIdentifier(receipt: Record<string, unknown> | null) {
  if (!receipt) return null;
  const copy = { ...receipt };
  delete copy.identifier;
  return copy;
}

/** The evidence of a blocked payment that has no purchase record. */
export function sessionBlockEvidence(
  s: CheckoutSession,
): { operationId: string } & Record<string, unknown> {
  const sale = s.current;
  const message = s.currentBlockText() ?? s.view.errorText ?? "Kiosk payment session blocked";
  const approval = s.lastCardApproval;
  return {
    operationId: s.deps.uuid(),
    kind: SESSION_BLOCK_KIND,
    createdAt: new Date(s.deps.now()).toISOString(),
    clientOrderId: s.ambiguousClientOrderId,
    paymentMethod: sale.method,
    amount: sale.amounts.amountToPay,
    message: message.slice(0, 2_048),
    terminalApproval: approval
      ? {
          approvalNo: blankToNull(approval.result.approval_no),
          transactionId: blankToNull(approval.result.transaction_id),
          transactionDate: blankToNull(approval.result.transaction_date),
          method: approval.method,
          amount: approval.amount,
        }
      : null,
    pendingGifticonCashReceipt: withoutIdentifier(s.deps.voucher.pendingCashReceipt()),
    pendingGifticonCompensation: s.deps.voucher.redeemedData(),
  };
}

/** One try of the deferral; does nothing while another step of the sale still runs. */
export async function deferToHeadOffice(s: CheckoutSession): Promise<void> {
  if (s.view.deferring || s.isRunning() || s.deps.voucher.running()) return;
  const { deps } = s;
  const sale = s.current;
  const record = s.purchase;
  const clientOrderId = record?.clientOrderId ?? s.ambiguousClientOrderId;
  s.endDispatch();
  s.update({ deferring: true });

  let reset = false;
  const finish = () => {
    if (reset) return;
    reset = true;
    s.purchase = null;
    s.lastCardApproval = null;
    s.ambiguousClientOrderId = null;
    deps.voucher.forget();
    s.update({
      paymentBlock: null,
      sideEffectBlock: null,
      blockWithLiveRecord: false,
      errorText: null,
      cardOpen: false,
      simpleOpen: false,
      uiLocked: false,
    });
    deps.clearCart();
    if (s.mounted) deps.navigate("/menu");
    s.update({ deferring: false });
  };
  const fallback = deps.setTimer(finish, DEFERRAL_FALLBACK_MS);

  await deps.recordIncident(
    "checkout_deferred_to_hq",
    sale.amounts.amountToPay,
    sale.method || "unknown",
    s.lastCardApproval?.result ?? null,
    null,
    null,
    { clientOrderId },
  );
  try {
    if (record) await deps.purchase.archiveAndClear(record, DEFERRAL_REASON);
    else await deps.purchase.archiveEntry(sessionBlockEvidence(s), DEFERRAL_REASON);
  } catch (error) {
    deps.log("[Kiosk] deferred recovery archive failed", error);
    appendEmergencyNote(deps.storage(), {
      recordedAt: new Date(deps.now()).toISOString(),
      reason: DEFERRAL_REASON,
      error: errorText(error, { objectMessages: false, otherwise: "string" }).slice(0, 1_024),
      operationId: record?.operationId ?? null,
      clientOrderId: clientOrderId ?? null,
    });
    if (record) await deps.purchase.clear(record).catch(() => false);
  }
  deps.clearTimer(fallback);
  finish();
}

export function installDeferral(s: CheckoutSession): void {
  s.deferralTick = () => void deferToHeadOffice(s);
}
