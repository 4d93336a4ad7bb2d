// The customer's order lines, from the first item added on the menu screen until
// the order is completed, abandoned or cleared. One store exists for the life of
// the page; it lives in memory only, so a reload starts with an empty cart.

import { createContext, useCallback, useContext, useMemo, useSyncExternalStore } from "react";
import { toWholeWon } from "./menuRecords";

export interface CartItemOption {
  groupId: string;
  groupName: string;
  groupNameKo: string;
  choiceId: string;
  choiceName: string;
  choiceNameKo: string;
  price: number;
}

export interface CartItem {
  menuId: string;
  name: string;
  nameKo: string;
  image: string;
  basePrice: number;
  options: CartItemOption[];
  optionPrice: number;
  qty: number;
  allowDineIn: boolean;
  allowTakeout: boolean;
  cartId: string;
}

export type NewCartItem = Omit<CartItem, "cartId"> & { cartId?: string };

export interface CartState {
  items: CartItem[];
  totalQty: number;
  totalPrice: number;
}

/** Why a line was refused. */
export class CartLineRejected extends Error {}

export function buildCartOptionSignature(
  options: Pick<CartItemOption, "groupId" | "choiceId">[],
): string {
  return options
    .map((o) => `${o.groupId}:${o.choiceId}`)
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .join("|");
}

export const lineUnitPrice = (item: Pick<CartItem, "basePrice" | "optionPrice">) =>
  item.basePrice + item.optionPrice;

const EMPTY: CartState = Object.freeze({ items: [], totalQty: 0, totalPrice: 0 }) as CartState;

export class CartStore {
  state: CartState = EMPTY;
  listeners = new Set<() => void>();
  private lastIdMs = 0;
  private idSeq = 0;

  constructor(private readonly now: () => number = Date.now) {}

  getSnapshot = (): CartState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /**
   * Adds a line or merges it into the line with the same menu and the same choices.
   * Prices are taken as whole won; a line whose unit price would be below zero is
   * refused with CartLineRejected, since it cannot be paid or committed. A free
   * line (0 won, a gift or a sample) is a real menu case and is taken.
   */
  addItem = (item: NewCartItem): void => {
    const qty = Math.floor(item.qty);
    if (!Number.isFinite(qty) || qty < 1) throw new CartLineRejected("quantity must be at least 1");
    const options = item.options.map((o) => ({ ...o, price: toWholeWon(o.price) }));
    const basePrice = toWholeWon(item.basePrice);
    const optionPrice = options.reduce((sum, o) => sum + o.price, 0);
    if (basePrice + optionPrice < 0) throw new CartLineRejected("unit price must not be below 0");

    const signature = buildCartOptionSignature(options);
    const index = this.state.items.findIndex(
      (line) => line.menuId === item.menuId && buildCartOptionSignature(line.options) === signature,
    );
    let items: CartItem[];
    if (index >= 0) {
      items = this.state.items.slice();
      items[index] = { ...items[index], qty: items[index].qty + qty };
    } else {
      items = [
        ...this.state.items,
        { ...item, options, basePrice, optionPrice, qty, cartId: this.newCartId(item.menuId) },
      ];
    }
    this.install(items);
  };

  removeItem = (cartId: string): void => {
    this.install(this.state.items.filter((line) => line.cartId !== cartId));
  };

  updateQty = (cartId: string, qty: number): void => {
    if (!(qty >= 1)) {
      this.removeItem(cartId);
      return;
    }
    const whole = Math.floor(qty);
    this.install(
      this.state.items.map((line) => (line.cartId === cartId ? { ...line, qty: whole } : line)),
    );
  };

  clear = (): void => {
    if (this.state.items.length === 0 && this.state.totalQty === 0 && this.state.totalPrice === 0)
      return;
    this.install([]);
  };

  // The menu id, an underscore and the creation time in epoch milliseconds; a
  // second line made within the same millisecond gets a "-n" suffix so ids stay unique.
  private newCartId(menuId: string): string {
    const ms = this.now();
    if (ms === this.lastIdMs) {
      this.idSeq += 1;
    } else {
      this.lastIdMs = ms;
      this.idSeq = 0;
    }
    const id = `${menuId}_${ms}${this.idSeq ? `-${this.idSeq}` : ""}`;
    return this.state.items.some((line) => line.cartId === id) ? this.newCartId(menuId) : id;
  }

  private recalc(items: CartItem[]): CartState {
    let totalQty = 0;
    let totalPrice = 0;
    for (const line of items) {
      totalQty += line.qty;
      totalPrice += lineUnitPrice(line) * line.qty;
    }
    return { items, totalQty, totalPrice };
  }

  private install(items: CartItem[]): void {
    this.state = this.recalc(items);
    this.emit();
  }

  private emit(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

export const CartContext = createContext<CartStore | null>(null);

export interface UseCart extends CartState {
  addItem: CartStore["addItem"];
  removeItem: CartStore["removeItem"];
  updateQty: CartStore["updateQty"];
  clear: CartStore["clear"];
}

export function useCart(): UseCart {
  const store = useContext(CartContext);
  if (!store) throw new Error("useCart must be used within CartContext");
  const subscribe = useCallback((l: () => void) => store.subscribe(l), [store]);
  const state = useSyncExternalStore(subscribe, store.getSnapshot, store.getSnapshot);
  return useMemo(
    () => ({
      ...state,
      addItem: store.addItem,
      removeItem: store.removeItem,
      updateQty: store.updateQty,
      clear: store.clear,
    }),
    [state, store],
  );
}
