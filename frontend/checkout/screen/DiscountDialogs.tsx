// The dialogs of the pay flow (membership, employee number) and of the
// discount buttons, with what the screen gives them.

import { unitPrice } from "../amounts";
import { CHECKOUT_TEXTS } from "../preflightTexts";
import type { discountActions, DiscountDialog, payActions } from "./actions";
import { CHECKOUT_DIALOGS } from "./dialogSet";
import type { CheckoutController } from "./useCheckout";

interface Props {
  c: CheckoutController;
  dialog: DiscountDialog;
  open: (d: DiscountDialog) => void;
  discounts: ReturnType<typeof discountActions>;
  pay: ReturnType<typeof payActions>;
}

export function DiscountDialogs({ c, dialog, open, discounts, pay }: Props) {
  const {
    MembershipModal,
    EmployeeNumberModal,
    StampCouponModal,
    BarcodeCouponModal,
    DiscountGroupModal,
  } = CHECKOUT_DIALOGS;
  const lines = c.amounts.lines.map((l) => ({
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
      <MembershipModal
        open={c.view.membershipOpen}
        onConfirm={pay.membershipConfirm}
        onSkip={pay.membershipSkip}
      />
      <EmployeeNumberModal
        open={c.view.employeeOpen}
        notFoundMessage={CHECKOUT_TEXTS.employeeNotFound}
        onConfirm={pay.employeeConfirm}
        onClose={pay.employeeClose}
      />
      <StampCouponModal
        open={dialog === "stamp"}
        onClose={close}
        onApply={discounts.stampApplied}
        appliedCouponIds={c.amounts.stampCoupons.map((s) => s.userCouponId)}
        maxCount={c.amounts.stampUnits}
        onClearAll={discounts.stampsCleared}
      />
      <BarcodeCouponModal
        open={dialog === "coupon"}
        storeId={c.store.resolvedStoreId}
        items={lines}
        subtotal={c.amounts.subtotal}
        onApply={discounts.couponApplied}
        onClose={close}
      />
      <DiscountGroupModal
        open={group !== null}
        group={group}
        storeId={c.store.resolvedStoreId}
        items={lines}
        subtotal={c.amounts.subtotal}
        initialEntries={
          group && c.choices.group?.groupId === group.id ? c.choices.group.entries : undefined
        }
        onApply={(result) => {
          if (group) discounts.groupApplied(group, result);
        }}
        onClose={close}
      />
    </>
  );
}
