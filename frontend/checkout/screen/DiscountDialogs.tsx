// The dialogs of the pay flow (membership, employee number) and of the
// discount buttons, with what the screen gives them.

import { useEffect } from "react";
import { CHECKOUT_TEXTS } from "../preflightTexts";
import { unitPrice } from "../amounts";
import type { discountActions, DiscountDialog, payActions } from "./actions";
import { CHECKOUT_DIALOGS, type CheckoutDialogSet, type CouponDialogLine } from "./dialogSet";
import type { CheckoutController } from "./useCheckout";

interface Props {
  c: CheckoutController;
  dialog: DiscountDialog;
  open: (d: DiscountDialog) => void;
  discounts: ReturnType<typeof discountActions>;
  pay: ReturnType<typeof payActions>;
  set?: CheckoutDialogSet;
}

/** Without the dialog a step asks for, the pay flow goes on without it or says why not. */
function useMissingSteps(c: CheckoutController, pay: Props["pay"], set: CheckoutDialogSet) {
  const { membershipOpen, employeeOpen } = c.view;
  useEffect(() => {
    if (membershipOpen && !set.MembershipModal) pay.membershipSkip();
  }, [membershipOpen, set.MembershipModal, pay]);
  useEffect(() => {
    if (!employeeOpen || set.EmployeeNumberModal) return;
    pay.employeeClose();
    c.session.showError(c.t.payment.employeeVerifyError);
  }, [employeeOpen, set.EmployeeNumberModal, pay, c]);
}

export function DiscountDialogs({
  c,
  dialog,
  open,
  discounts,
  pay,
  set = CHECKOUT_DIALOGS,
}: Props) {
  useMissingSteps(c, pay, set);
  const {
    MembershipModal,
    EmployeeNumberModal,
    StampCouponModal,
    BarcodeCouponModal,
    DiscountGroupModal,
  } = set;
  const lines: CouponDialogLine[] = c.amounts.lines.map((l) => ({
    menu_id: l.menuId,
    menu_name: l.nameKo || l.name,
    quantity: l.qty,
    total_price: unitPrice(l) * l.qty,
  }));
  // Results and close requests are ignored while a payment runs.
  const close = () => {
    if (!c.locked) open(null);
  };
  const group = typeof dialog === "object" && dialog !== null ? dialog.group : null;
  return (
    <>
      {MembershipModal && (
        <MembershipModal
          open={c.view.membershipOpen}
          onConfirm={pay.membershipConfirm}
          onSkip={pay.membershipSkip}
        />
      )}
      {EmployeeNumberModal && (
        <EmployeeNumberModal
          open={c.view.employeeOpen}
          notFoundMessage={CHECKOUT_TEXTS.employeeNotFound}
          onConfirm={pay.employeeConfirm}
          onClose={pay.employeeClose}
        />
      )}
      {StampCouponModal && (
        <StampCouponModal
          open={dialog === "stamp"}
          onClose={close}
          onApply={discounts.stampApplied}
          appliedCouponIds={c.amounts.stampCoupons.map((s) => s.userCouponId)}
          maxCount={c.amounts.stampUnits}
          onClearAll={discounts.stampsCleared}
        />
      )}
      {BarcodeCouponModal && (
        <BarcodeCouponModal
          open={dialog === "coupon"}
          storeId={c.store.resolvedStoreId}
          items={lines}
          subtotal={c.amounts.subtotal}
          onApply={discounts.couponApplied}
          onClose={close}
        />
      )}
      {DiscountGroupModal && group && (
        <DiscountGroupModal
          open
          group={group}
          storeId={c.store.resolvedStoreId}
          items={lines}
          subtotal={c.amounts.subtotal}
          initialEntries={
            c.choices.group?.groupId === group.id ? c.choices.group.entries : undefined
          }
          onApply={(result) => discounts.groupApplied(group, result)}
          onClose={close}
        />
      )}
    </>
  );
}
