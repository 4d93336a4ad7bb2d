import { useMemo } from "react";
import { CheckoutScreen } from "../checkout/screen/CheckoutScreen";
import type { CheckoutServices } from "../checkout/checkoutTypes";
import { useCart } from "../ordering/cartStore";
import { TakeoutNoticeModal } from "../ordering/DiningDialogs";
import { temperatureBadgeStyle } from "../ordering/menuRecords";
import { useDisplayBanners } from "../ordering/useDisplayBanners";
import { useTakeoutPricing } from "../ordering/useMenuData";
import { useKioskOrder } from "../reconciliation/OrderProvider";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";

/** The checkout with what it needs of the cart, the order provider and the store's menu data. */
export function CheckoutRoute() {
  const { resolvedStoreId } = useStoreConnection();
  const cart = useCart();
  const order = useKioskOrder();
  const takeout = useTakeoutPricing(resolvedStoreId);
  const { banners } = useDisplayBanners(resolvedStoreId, { placement: "kiosk_checkout" });
  const services = useMemo<CheckoutServices>(
    () => ({
      cart,
      order,
      takeoutPrices: takeout.priceMap,
      banners,
      TakeoutNotice: TakeoutNoticeModal,
      temperatureStyle: temperatureBadgeStyle,
    }),
    [cart, order, takeout.priceMap, banners],
  );
  return <CheckoutScreen services={services} />;
}
