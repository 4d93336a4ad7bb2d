// Releasing a purchase record left live by an earlier sale. A record still
// "dispatching" may hide a charge the agent approved while the kiosk was down:
// before it goes, the terminal is asked for its last transaction, and when that
// is an approval of the record's amount made after the record was written,
// head office gets an event naming the approval to settle. When the terminal
// cannot be asked, the record stays: the next charge or refund would replace
// the last transaction, so the check runs again before either starts.

import type { PaymentResponse } from "../../shell/commands";
import { recordTerminalIncident } from "./appIncidentReporter";
import { resendLastTransaction } from "./paymentBridge";
import { isRecoveredLastTransaction } from "./paymentRules";
import { loadPurchaseWal, type PurchaseWalRecord } from "./purchaseWal";
import { releaseStalePurchaseWal } from "./stalePurchaseRelease";

type RecordIncident = typeof recordTerminalIncident;

export const STALE_DISPATCH_APPROVED_STATE = "stale_dispatch_approved_at_terminal";
export const STARTUP_RELEASE_REASON = "STARTUP_AUTO_RELEASED_STALE_PURCHASE";
export const NEW_SALE_RELEASE_REASON = "NEW_SALE_AUTO_RELEASED_STALE_PURCHASE";
// Before a refund: its cancel at the terminal would take the place of the last
// transaction that tells whether a sale the kiosk lost was approved.
export const REFUND_RELEASE_REASON = "REFUND_AUTO_RELEASED_STALE_PURCHASE";
/** Why a release kept the record: what the terminal holds is still unknown. */
export const TERMINAL_UNCHECKED = "PURCHASE_WAL_TERMINAL_UNCHECKED";

export type TerminalCheck = "approved" | "not_approved" | "unknown";

export interface StaleReleaseDeps {
  load: () => Promise<PurchaseWalRecord | null>;
  /** The shared release: archives the live record (a raw archive for an unreadable one) and clears it. */
  release: (reason: string) => Promise<unknown>;
  lastTransaction: () => Promise<PaymentResponse>;
  recordIncident: RecordIncident;
  now: () => number;
  log: (message: string, detail?: unknown) => void;
}

/** The live record, or "corrupt" for one the release must archive as it is stored. */
async function loadLive(deps: StaleReleaseDeps): Promise<PurchaseWalRecord | "corrupt" | null> {
  try {
    return await deps.load();
  } catch (error) {
    if (error instanceof Error && error.message === "PURCHASE_WAL_CORRUPT") return "corrupt";
    throw error;
  }
}

/** A failure of our own side (agent not reached, busy, time-out), not the terminal's answer. */
function terminalDidNotAnswer(answer: PaymentResponse): boolean {
  if (answer.success) return false;
  const code = (answer.error_code ?? "").trim().toUpperCase();
  return code.startsWith("EASYCARD_") || code.startsWith("TERMINAL_");
}

/** What the terminal's last transaction says of this record's charge; an approval is reported. */
export async function checkTerminalForRecord(
  record: PurchaseWalRecord,
  deps: Pick<StaleReleaseDeps, "lastTransaction" | "recordIncident" | "now" | "log">,
): Promise<TerminalCheck> {
  const sentAtMs = Date.parse(record.dispatchedAt);
  let answer: PaymentResponse;
  try {
    answer = await deps.lastTransaction();
  } catch (error) {
    deps.log("[Kiosk] 직전거래 복구 실패", error);
    return "unknown";
  }
  if (terminalDidNotAnswer(answer)) {
    deps.log("[Kiosk] 직전거래 복구 실패", answer.error_code);
    return "unknown";
  }
  if (
    !Number.isFinite(sentAtMs) ||
    !isRecoveredLastTransaction(answer, {
      expectedAmount: record.amount,
      sentAtMs,
      nowMs: deps.now(),
    })
  ) {
    return "not_approved";
  }
  await deps.recordIncident(
    STALE_DISPATCH_APPROVED_STATE,
    record.amount,
    record.method,
    answer,
    null,
    null,
    {
      clientOrderId: record.clientOrderId,
    },
  );
  return "approved";
}

/**
 * Releases whatever the purchase log holds with `reason`, a "dispatching"
 * record after the terminal check. Rejects when the log cannot be read, and
 * with TERMINAL_UNCHECKED, keeping the record, when the terminal gave no answer.
 */
export async function releaseWithTerminalCheck(
  reason: string,
  deps: StaleReleaseDeps,
): Promise<void> {
  const record = await loadLive(deps);
  if (record === null) return;
  if (
    record !== "corrupt" &&
    record.state === "dispatching" &&
    (await checkTerminalForRecord(record, deps)) === "unknown"
  )
    throw new Error(TERMINAL_UNCHECKED);
  await deps.release(reason);
}

export const isTerminalUnchecked = (error: unknown): boolean =>
  error instanceof Error && error.message === TERMINAL_UNCHECKED;

const warn = (message: string, detail?: unknown) =>
  detail === undefined ? console.warn(message) : console.warn(message, detail);

/** Releases whatever the purchase log holds, a record still dispatching after the terminal check. */
export function releaseStaleWithCheck(reason: string): Promise<void> {
  return releaseWithTerminalCheck(reason, {
    load: loadPurchaseWal,
    release: (r) => releaseStalePurchaseWal(r),
    lastTransaction: resendLastTransaction,
    recordIncident: recordTerminalIncident,
    now: Date.now,
    log: warn,
  });
}
