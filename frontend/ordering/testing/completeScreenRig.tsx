import { useEffect, useRef, useState, type ReactElement, type ReactNode } from "react";
import { Route, Routes } from "react-router";
import {
  OrderProvider,
  useKioskOrder,
  type TrackedOrder,
} from "../../reconciliation/OrderProvider";
import { CartContext, CartStore } from "../cartStore";
import { renderKiosk } from "../../shell/testing/renderKiosk";
import { americanoLine } from "./cartFixtures";

// The screen mounts once the order is the active one, as after a checkout,
// so that its first render already shows the order's status.
function ActiveOrder({ order, children }: { order: TrackedOrder | null; children: ReactNode }) {
  const { setActiveOrder } = useKioskOrder();
  const [ready, setReady] = useState(false);
  const given = useRef(order);
  useEffect(() => {
    setActiveOrder(given.current);
    setReady(true);
  }, [setActiveOrder]);
  return ready ? children : null;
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
          <ActiveOrder order={order}>
            <CartContext.Provider value={cart}>{screens}</CartContext.Provider>
          </ActiveOrder>
        </OrderProvider>
      ),
    },
  );
  return cart;
}
