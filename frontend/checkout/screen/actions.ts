// What the screen's buttons and dialogs do, over the controller's state.

import type { PaymentResponse } from "../../shell/commands";
import type { CouponApplyResult } from "../../shared/couponAllocation";
import type { DiscountGroup, DiscountGroupResult } from "../../shared/discountGroups";
import {
  canUseStampCouponWithDiscountGroup,
  getStampCouponDiscountGroupBlockMessage,
  type StampRewardCoupon,
} from "../../shared/stampRules";
import { NO_DISCOUNTS } from "../amounts";
import { couponVerdict, groupVerdict, stampCouponVerdict } from "../discountRules";
import {
  beginCardPurchaseRecord,
  cardCancel,
  commitAfterApproval,
  definiteRejection,
  onDialogBlocked,
} from "../session/commit";
import {
  continueAfterEmployeeGate,
  membershipConfirmed,
  membershipSkipped,
  payPressed,
} from "../session/preflight";
import type { CheckoutController } from "./useCheckout";

export type DiscountDialog = "stamp" | "coupon" | "voucher" | { group: DiscountGroup } | null;

export function payActions(c: CheckoutController) {
  const { session, t } = c;
  return {
    pay() {
      const { amountToPay } = c.amounts;
      if (payPressed(session) !== "started") return;
      c.sound.click();
      c.speak(t.payment.tts.payStart(t.menu.currency(amountToPay)), { interrupt: true });
    },
    membershipConfirm(phone: string) {
      c.setCustomerPhone(phone);
      membershipConfirmed(session, phone);
    },
    membershipSkip: () => membershipSkipped(session),
    employeeConfirm(auth: { employeeNo: string }) {
      c.setEmployeeNo(auth.employeeNo);
      continueAfterEmployeeGate(session);
    },
    employeeClose: () => session.update({ employeeOpen: false }),
    card: {
      onBeforeDispatch: () => beginCardPurchaseRecord(session, c.amounts.amountToPay),
      onComplete: (r: PaymentResponse, generation: number, amount: number) =>
        void commitAfterApproval(session, r, generation, amount, "card"),
      onDefinitiveFailure: () => void definiteRejection(session, "CARD_EXPLICIT_REJECTION"),
      onBlocked: (message: string) => onDialogBlocked(session, message),
      onCancel: () => void cardCancel(session),
    },
  };
}

/** The discount buttons and what the dialogs hand back; nothing changes while the sale is locked. */
export function discountActions(c: CheckoutController, open: (d: DiscountDialog) => void) {
  const { session } = c;
  const usable = () => !c.locked && c.online && c.amounts.lines.length > 0;
  const refuse = () => {
    if (!c.online) c.offlineNotice();
  };
  return {
    stampPressed() {
      if (!usable()) return refuse();
      if (c.amounts.stampUnits > 0 && c.amounts.stampCoupons.length >= c.amounts.stampUnits)
        c.setChoices((x) => ({ ...x, stampCoupons: [] }));
      else open("stamp");
    },
    couponPressed() {
      if (!usable()) return refuse();
      if (c.choices.barcodeCode || c.choices.memberCouponCode)
        c.setChoices((x) => ({
          ...x,
          barcodeCode: null,
          memberCouponCode: null,
          memberCoupon: null,
          couponDiscount: 0,
          couponLabel: null,
        }));
      else open("coupon");
    },
    voucherPressed() {
      if (!usable()) return refuse();
      if (c.choices.voucher) c.setChoices((x) => ({ ...x, voucher: null }));
      else open("voucher");
    },
    groupPressed(group: DiscountGroup) {
      if (!usable()) return refuse();
      const applied = c.choices.group?.groupId === group.id;
      if (
        !applied &&
        c.choices.stampCoupons.length > 0 &&
        !canUseStampCouponWithDiscountGroup(group)
      ) {
        session.showError(getStampCouponDiscountGroupBlockMessage(group));
        return;
      }
      open({ group });
    },
    stampApplied(coupon: StampRewardCoupon) {
      if (c.locked) return;
      const v = stampCouponVerdict(coupon, c.choices, c.amounts, c.policy);
      if (!v.ok) return session.showError(v.text);
      c.setChoices((x) => ({ ...x, stampCoupons: [...c.amounts.stampCoupons, v.value] }));
      open(null);
    },
    stampsCleared() {
      if (c.locked) return;
      c.setChoices((x) => ({ ...x, stampCoupons: [] }));
      open(null);
    },
    couponApplied(result: CouponApplyResult) {
      if (c.locked) return;
      const v = couponVerdict(result, c.choices, c.amounts, c.policy.eligible);
      if (!v.ok) return session.showError(v.text);
      c.setChoices(v.value);
      open(null);
    },
    groupApplied(group: DiscountGroup, result: DiscountGroupResult) {
      if (c.locked) return;
      const v = groupVerdict(result, group, c.choices);
      open(null);
      if (!v.ok) return session.showError(v.text);
      c.setChoices((x) => ({ ...x, group: v.value }));
    },
    clearAll() {
      if (c.locked) return;
      c.cart.clear();
      c.setChoices((x) => ({ ...x, stampCoupons: NO_DISCOUNTS.stampCoupons }));
    },
  };
}
