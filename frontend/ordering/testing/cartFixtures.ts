import type { NewCartItem } from "../cartStore";

/** One Americano at 4,500 won without options. */
export const americanoLine = (extra: Partial<NewCartItem> = {}): NewCartItem => ({
  menuId: "m",
  name: "아메리카노",
  nameKo: "아메리카노",
  image: "",
  basePrice: 4500,
  options: [],
  optionPrice: 0,
  qty: 1,
  allowDineIn: true,
  allowTakeout: true,
  ...extra,
});
