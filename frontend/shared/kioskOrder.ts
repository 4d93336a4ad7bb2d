// The order as the checkout hands it to the order provider and as the
// provider answers: the contract between the two, and the order lines the
// back end's procedures read.

import type { DiscountGroupRedemptionBatch } from "./discountGroupRedemption";

/** The fields of a cart line that an order reads. */
export interface OrderCartItem {
  cartId?: string;
  menuId: string;
  name: string;
  nameKo?: string;
  basePrice: number;
  optionPrice: number;
  qty: number;
  options: {
    groupId: string;
    groupName: string;
    groupNameKo?: string;
    choiceId: string;
    choiceName: string;
    choiceNameKo?: string;
    price: number;
  }[];
}

export interface InumberRedemption {
  couponNum: string;
  compCode: string;
  couponType: string;
  amount: number;
  resultCode?: string;
  brandAuthCode?: string;
  originalAuthCode?: string;
  alreadyRedeemed?: boolean;
  balanceAfter?: number;
}

export interface KioskOrderRequest {
  items: OrderCartItem[];
  subtotal: number;
  discount: number;
  total: number;
  paymentMethod: string;
  pickupType: string;
  pagerNumber: string | null;
  customerPhone: string | null;
  barcodeCode: string | null;
  userCouponCode: string | null;
  inumberRedemption: InumberRedemption | null;
  cardInfo: Record<string, unknown> | null;
  b2bCompanyId: string | null;
  rewardDrinkExclude: number;
  stampCouponIds: string[];
  couponLineIds: string[][] | null;
  /** The discount-group codes to record once the order has its id in the back end. */
  discountGroupRedemption?: DiscountGroupRedemptionBatch | null;
  clientOrderId?: string;
}

export type KioskStamp =
  | {
      success: true;
      userName: string | null;
      previousCount: number;
      added: number;
      currentCount: number;
      targetCount: number;
      isCompleted: boolean;
    }
  | { success: false; error: string };

export interface KioskOrderResult {
  success: boolean;
  orderId?: string;
  orderNumber?: string;
  estimatedTime?: number | null;
  stamp?: KioskStamp;
  clientOrderId?: string;
  commitAmbiguous?: boolean;
  error?: string;
}

export type KioskOrderLine = Record<string, unknown> & {
  menu_id: string;
  menu_name: string;
  quantity: number;
  unit_price: number;
  total_price: number;
};

export function buildOrderLines(items: OrderCartItem[]): KioskOrderLine[] {
  return items.map((item) => {
    const unit = item.basePrice + item.optionPrice;
    return {
      menu_id: item.menuId,
      menu_name: item.nameKo || item.name,
      quantity: item.qty,
      unit_price: unit,
      total_price: unit * item.qty,
      selected_options: item.options.map((o) => ({
        group_id: o.groupId,
        group_name: o.groupNameKo || o.groupName,
        choice_id: o.choiceId,
        choice_name: o.choiceNameKo || o.choiceName,
        price: o.price,
      })),
    };
  });
}
