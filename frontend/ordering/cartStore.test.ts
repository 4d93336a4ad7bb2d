import { describe, expect, it, vi } from "vitest";
import { CartLineRejected, CartStore, type CartItemOption, type NewCartItem } from "./cartStore";

const opt = (groupId: string, choiceId: string, price = 0): CartItemOption => ({
  groupId,
  groupName: groupId,
  groupNameKo: groupId,
  choiceId,
  choiceName: choiceId,
  choiceNameKo: choiceId,
  price,
});

const item = (
  menuId: string,
  options: CartItemOption[] = [],
  extra: Partial<NewCartItem> = {},
): NewCartItem => ({
  menuId,
  name: menuId,
  nameKo: menuId,
  image: "",
  basePrice: 4500,
  options,
  optionPrice: options.reduce((s, o) => s + o.price, 0),
  qty: 1,
  allowDineIn: true,
  allowTakeout: true,
  ...extra,
});

describe("CartStore merge rules", () => {
  it("merges equal choices picked in another order and keeps the first line's prices", () => {
    const cart = new CartStore(() => 1000);
    cart.addItem(item("latte", [opt("size", "L", 500), opt("shot", "2", 500)]));
    cart.addItem(
      item("latte", [opt("shot", "2", 500), opt("size", "L", 500)], { qty: 2, basePrice: 9999 }),
    );
    const s = cart.getSnapshot();
    expect(s.items).toHaveLength(1);
    expect(s.items[0]).toMatchObject({
      qty: 3,
      basePrice: 4500,
      optionPrice: 1000,
      cartId: "latte_1000",
    });
    expect(s).toMatchObject({ totalQty: 3, totalPrice: 16500 });
  });

  it("keeps different choices apart and always merges lines without options", () => {
    const cart = new CartStore();
    cart.addItem(item("latte", [opt("size", "L", 500)]));
    cart.addItem(item("latte", [opt("size", "R")]));
    cart.addItem(item("tea"));
    cart.addItem(item("tea"));
    expect(cart.getSnapshot().items.map((l) => [l.menuId, l.qty])).toEqual([
      ["latte", 1],
      ["latte", 1],
      ["tea", 2],
    ]);
  });

  it("gives lines made in the same millisecond distinct ids", () => {
    const cart = new CartStore(() => 42);
    cart.addItem(item("latte", [opt("size", "L", 500)]));
    cart.addItem(item("latte", [opt("size", "R")]));
    const ids = cart.getSnapshot().items.map((l) => l.cartId);
    expect(new Set(ids).size).toBe(2);
    expect(ids[0]).toBe("latte_42");
  });

  it.each([
    ["a unit price below 0", { basePrice: 500 }, [opt("discount", "all", -501)]],
    ["a price below 0 and no options", { basePrice: -1 }, []],
    ["no quantity", { qty: 0 }, []],
  ])("refuses a line with %s", (_label, extra, options) => {
    const cart = new CartStore();
    expect(() => cart.addItem(item("x", options, extra))).toThrow(CartLineRejected);
    expect(cart.getSnapshot().items).toHaveLength(0);
  });

  it.each([
    ["a free item", { basePrice: 0 }, []],
    ["a price its options bring to 0", { basePrice: 500 }, [opt("discount", "all", -500)]],
  ])("takes a line of 0 won: %s", (_label, extra, options) => {
    const cart = new CartStore();
    cart.addItem(item("x", options, extra));
    expect(cart.getSnapshot()).toMatchObject({ totalQty: 1, totalPrice: 0 });
  });

  it("rounds prices to whole won", () => {
    const cart = new CartStore();
    cart.addItem(item("x", [opt("g", "c", 300.5)], { basePrice: 4500.4 }));
    expect(cart.getSnapshot()).toMatchObject({ totalPrice: 4801 });
  });
});

describe("CartStore quantities and notifications", () => {
  it("removes a line when its quantity goes below 1 and has no upper bound", () => {
    const cart = new CartStore();
    cart.addItem(item("a"));
    const id = cart.getSnapshot().items[0].cartId;
    cart.updateQty(id, 1_000_000);
    expect(cart.getSnapshot().totalQty).toBe(1_000_000);
    cart.updateQty(id, -1);
    expect(cart.getSnapshot().items).toEqual([]);
  });

  it("notifies on unmatched ids with a new snapshot, but not for clearing an empty cart", () => {
    const cart = new CartStore();
    const listener = vi.fn();
    cart.subscribe(listener);
    const first = cart.getSnapshot();
    cart.clear();
    expect(listener).not.toHaveBeenCalled();
    expect(cart.getSnapshot()).toBe(first);
    cart.removeItem("nothing");
    cart.updateQty("nothing", 3);
    expect(listener).toHaveBeenCalledTimes(2);
    expect(cart.getSnapshot()).not.toBe(first);
  });

  it("stops notifying after unsubscribe", () => {
    const cart = new CartStore();
    const listener = vi.fn();
    const off = cart.subscribe(listener);
    off();
    cart.addItem(item("a"));
    expect(listener).not.toHaveBeenCalled();
  });
});
