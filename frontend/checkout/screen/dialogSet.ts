// The dialogs the checkout opens for the pay flow (membership, employee
// number) and for the discount buttons.

import { BarcodeCouponModal } from "../barcodeCoupon/BarcodeCouponModal";
import { DiscountGroupModal } from "../discountGroup/DiscountGroupModal";
import { EmployeeNumberModal } from "../employeeGate/EmployeeNumberModal";
import { MembershipModal } from "../membership/MembershipModal";
import { StampCouponModal } from "../stampCoupon/StampCouponModal";

export const CHECKOUT_DIALOGS = {
  MembershipModal,
  EmployeeNumberModal,
  StampCouponModal,
  BarcodeCouponModal,
  DiscountGroupModal,
};
