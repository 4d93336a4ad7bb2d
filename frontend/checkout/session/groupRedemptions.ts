// The discount-group codes of a committed order are recorded in the
// background; an order queued offline carries them in its queue record and
// the replay records them once the order has its id in the back end.

import { applyDiscountGroupRedemptions } from "../../shared/discountGroupRedemption";
import type { DiscountGroupRedemption } from "../checkoutTypes";
import type { CheckoutSession } from "./CheckoutSession";

export const OFFLINE_ORDER_ID_PREFIX = "offline-";

export function runGroupRedemptions(
  s: CheckoutSession,
  orderId: string | null,
  batch: DiscountGroupRedemption | null,
): void {
  const { deps } = s;
  const { storeId, deviceOrderToken } = s.current;
  if (!batch || batch.redemptions.length === 0 || !deps.rpc || !storeId || !deviceOrderToken)
    return;
  if (!orderId || orderId.startsWith(OFFLINE_ORDER_ID_PREFIX)) return;
  void applyDiscountGroupRedemptions(
    { rpc: deps.rpc, storeId, deviceOrderToken, orderId, batch },
    { recordIncident: deps.recordIncident, log: deps.log },
  ).catch((error: unknown) => deps.log("[Kiosk] discount group redemption batch failed", error));
}
