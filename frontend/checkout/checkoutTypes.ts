// What the checkout needs of the rest of the kiosk, as plain shapes: the cart,
// the order provider and the store's takeout prices. The application root hands
// them to the screen, so this feature depends on no other feature's code.

import type { ComponentType } from "react";
import type { PaymentResponse } from "../shell/commands";
import type { DiscountGroupRedemptionBatch } from "../shared/discountGroupRedemption";
import type {
  InumberRedemption,
  KioskOrderRequest,
  KioskOrderResult,
  KioskStamp,
  OrderCartItem,
} from "../shared/kioskOrder";

/** A cart line as the checkout reads it. */
export type CheckoutCartItem = OrderCartItem & { cartId: string; image: string };

export interface CheckoutCart {
  items: CheckoutCartItem[];
  totalQty: number;
  updateQty: (cartId: string, qty: number) => void;
  clear: () => void;
}

export type DiningOption = "dine-in" | "takeout";

/** A gift voucher as its dialog hands it over (none can be chosen yet). */
export interface GiftVoucher {
  couponNum: string;
  compCode: string;
  couponType: string;
  couponName: string;
  sellPrice?: number | null;
  usePrice?: number | null;
  requestedAmount?: number | null;
  balPrice?: number | null;
}

export type { InumberRedemption };
export type DiscountGroupRedemption = DiscountGroupRedemptionBatch;
export type CheckoutStamp = KioskStamp;
export type CheckoutOrderResult = KioskOrderResult;

export interface CheckoutOrderRequest extends KioskOrderRequest {
  items: CheckoutCartItem[];
  pickupType: "takeout" | "store";
  discountGroupRedemption: DiscountGroupRedemption | null;
}

export interface CheckoutOrderPort {
  createKioskOrder: (request: CheckoutOrderRequest) => Promise<CheckoutOrderResult>;
  /** Whether the offline queue could still take this order, asked before an offline charge. */
  canQueueOffline: (request: CheckoutOrderRequest) => boolean;
  isCreating: boolean;
  diningOption: DiningOption | null;
  setDiningOption: (value: DiningOption) => void;
  pagerNumber: string | null;
}

export interface CheckoutBannerSlide {
  id: string;
  title?: string;
  mediaType: string;
  mediaUrl: string;
}

export interface TemperatureColours {
  color: string;
  background: string;
  border: string;
}

/** Everything the root gives the screen. */
export interface CheckoutServices {
  cart: CheckoutCart;
  order: CheckoutOrderPort;
  takeoutPrices: ReadonlyMap<string, number>;
  banners: CheckoutBannerSlide[];
  TakeoutNotice: ComponentType<{ open: boolean; onClose: () => void }>;
  temperatureStyle: (optionName: string) => TemperatureColours | null;
}

/** What the completion screen is handed. */
export interface CompleteRouteState {
  orderNumber: string;
  totalAmount: number;
  memberPhone: string | null;
  stamp?: CheckoutStamp;
  paymentMethod: string;
  paymentResult?: PaymentResponse;
  receiptSnapshot: unknown;
  cashReceiptDetailLines: string[];
  b2bReconciliationRequired?: boolean;
}
