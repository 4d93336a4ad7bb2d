import { useRef, type ReactElement } from "react";
import { Route, Routes } from "react-router";
import {
  OrderProvider,
  useKioskOrder,
  type TrackedOrder,
} from "../../reconciliation/OrderProvider";
import { CartContext, CartStore } from "../cartStore";
import { renderKiosk } from "../../shell/testing/renderKiosk";
import { americanoLine } from "./cartFixtures";

function ActiveOrder({ order }: { order: TrackedOrder | null }) {
  const { setActiveOrder } = useKioskOrder();
  const set = useRef(false);
  if (!set.current) {
    set.current = true;
    queueMicrotask(() => setActiveOrder(order));
  }
  return null;
}

/**
 * Renders `screen` at "/complete" with the route state given, one Americano in
 * the cart and the active order given; "/" shows the text "start".
 */
export function mountCompleteScreen(
  screen: ReactElement,
  state: unknown,
  order: TrackedOrder | null = null,
): CartStore {
  const cart = new CartStore();
  cart.addItem(americanoLine());
  renderKiosk(
    <Routes>
      <Route path="/complete" element={screen} />
      <Route path="/" element={<p>start</p>} />
    </Routes>,
    {
      at: { pathname: "/complete", state },
      wrap: (screens) => (
        <OrderProvider>
          <ActiveOrder order={order} />
          <CartContext.Provider value={cart}>{screens}</CartContext.Provider>
        </OrderProvider>
      ),
    },
  );
  return cart;
}
