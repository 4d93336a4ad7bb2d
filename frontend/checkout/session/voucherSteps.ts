// The gift-voucher side effects of a sale, as the commit and the pre-flight
// call them (built in gifticon/voucherSideEffects.ts): the voucher cash
// receipt, the redemption before the charge, the check of the redemption data,
// and the compensation when the sale does not complete. Tests without a
// voucher use the steps that find none.

import type { VoucherSteps as StagedVoucherSteps } from "../gifticon/voucherSideEffects";
import type { Stage } from "../stages";

export type { StepAnswer } from "../gifticon/voucherSideEffects";
export type { RedemptionCheck } from "../gifticon/voucherRules";
export type VoucherSteps = StagedVoucherSteps<Stage>;

export function noVoucherSteps(sideEffectBlocked: () => boolean): VoucherSteps {
  const ok = async () => ({ ok: true }) as const;
  return {
    issueCashReceipt: ok,
    redeem: ok,
    checkRedemption: () => ({ ok: true, value: null }),
    compensate: async () => !sideEffectBlocked(),
    abandon: async () => undefined,
    cardInfoPart: () => ({}),
    running: () => false,
    pendingCashReceipt: () => null,
    redeemedData: () => null,
    forget: () => undefined,
    handOverUnsettled: () => undefined,
  };
}
