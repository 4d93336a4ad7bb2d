// The discount and membership dialogs the checkout opens, as their props are
// agreed. A dialog this build lacks is left out: the pay flow then passes its
// step (membership) or refuses it with a text (employee gate), and its button
// opens nothing.

import type { ComponentType } from "react";
import type { CouponApplyResult } from "../../shared/couponAllocation";
import type {
  DiscountGroup,
  DiscountGroupEntry,
  DiscountGroupResult,
} from "../../shared/discountGroups";
import type { StampRewardCoupon } from "../../shared/stampRules";

export interface MembershipModalProps {
  open: boolean;
  onConfirm: (phone: string) => void;
  onSkip: () => void;
}

export interface EmployeeAuth {
  employeeNo: string;
}

export interface EmployeeNumberModalProps {
  open: boolean;
  notFoundMessage: string;
  onConfirm: (auth: EmployeeAuth) => void;
  onClose: () => void;
}

export interface StampCouponModalProps {
  open: boolean;
  onClose: () => void;
  onApply: (coupon: StampRewardCoupon) => void;
  appliedCouponIds: string[];
  maxCount: number;
  onClearAll: () => void;
}

export interface CouponDialogLine {
  menu_id: string;
  menu_name: string;
  quantity: number;
  total_price: number;
}

export interface BarcodeCouponModalProps {
  open: boolean;
  storeId: string | null;
  items: CouponDialogLine[];
  subtotal: number;
  onApply: (result: CouponApplyResult) => void;
  onClose: () => void;
}

export interface DiscountGroupModalProps {
  open: boolean;
  group: DiscountGroup;
  storeId: string | null;
  items: CouponDialogLine[];
  subtotal: number;
  initialEntries?: DiscountGroupEntry[];
  onApply: (result: DiscountGroupResult) => void;
  onClose: () => void;
}

export interface CheckoutDialogSet {
  MembershipModal?: ComponentType<MembershipModalProps>;
  EmployeeNumberModal?: ComponentType<EmployeeNumberModalProps>;
  StampCouponModal?: ComponentType<StampCouponModalProps>;
  BarcodeCouponModal?: ComponentType<BarcodeCouponModalProps>;
  DiscountGroupModal?: ComponentType<DiscountGroupModalProps>;
}

export const CHECKOUT_DIALOGS: CheckoutDialogSet = {};
