// The gift-voucher side effects of a sale, as the commit and the pre-flight
// call them: the voucher cash receipt, the redemption before the charge, the
// check of the redemption data, and the compensation when the sale does not
// complete. No voucher can be chosen at this kiosk yet, so these steps find
// none: nothing is issued or redeemed and there is nothing to undo.

import type { InumberRedemption } from "../checkoutTypes";
import type { Stage } from "../stages";

export type StepAnswer = { ok: true } | { ok: false; message: string; busy?: boolean };
export type RedemptionCheck =
  { ok: true; value: InumberRedemption | null } | { ok: false; message: string };

export interface VoucherSteps {
  issueCashReceipt: (stage: Stage) => Promise<StepAnswer>;
  redeem: (stage: Stage) => Promise<StepAnswer>;
  checkRedemption: () => RedemptionCheck;
  /** True when every side effect is undone or handed over and no side-effect block is set. */
  compensate: () => Promise<boolean>;
  /** The `cash_receipts` / `cash_receipt` fields of the order's card information. */
  cardInfoPart: () => Record<string, unknown>;
  /** A cash-receipt issue or a redemption is on its way. */
  running: () => boolean;
  pendingCashReceipt: () => Record<string, unknown> | null;
  redeemedData: () => Record<string, unknown> | null;
  /** Forgets the pending receipt and the redeemed-voucher data (after an order, or a deferral). */
  forget: () => void;
}

export function noVoucherSteps(sideEffectBlocked: () => boolean): VoucherSteps {
  const ok = async (): Promise<StepAnswer> => ({ ok: true });
  return {
    issueCashReceipt: ok,
    redeem: ok,
    checkRedemption: () => ({ ok: true, value: null }),
    compensate: async () => !sideEffectBlocked(),
    cardInfoPart: () => ({}),
    running: () => false,
    pendingCashReceipt: () => null,
    redeemedData: () => null,
    forget: () => undefined,
  };
}
