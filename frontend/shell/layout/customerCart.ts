// What the ordering frame and the toolbar do with the customer's cart: empty it
// when the customer leaves (the idle countdown runs out, the home button). The
// application root hands the cart in; the shell knows no more of it than this.

import { createContext, useContext } from "react";

export interface CustomerCart {
  clear(): void;
}

export const CustomerCartContext = createContext<CustomerCart | null>(null);

/** The cart handed in by the root, or null outside the kiosk's screens. */
export function useCustomerCart(): CustomerCart | null {
  return useContext(CustomerCartContext);
}
