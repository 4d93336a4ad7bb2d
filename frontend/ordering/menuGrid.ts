// What the menu screen shows, apart from drawing it: which items and tabs are
// visible for the dining choice, their order, their price, and how the paged grid
// fits whole rows of cards to the measured height.

import type { LanguageCode } from "../shell/i18n";
import type { KioskMenuCategory, KioskMenuItem } from "./menuRecords";
import { sortListedFirst } from "./menuLoader";
import type { TakeoutPricingStatus } from "./takeoutPricing";

export const PAGED_COLUMNS = 4;
export const PAGED_GAP_PX = 16;
export const PAGED_BOTTOM_PX = 20;

export function estimateGridHeight(windowHeight: number): number {
  if (windowHeight <= 820) return 260;
  if (windowHeight <= 1050) return 520;
  return 900;
}

export function cardHeight(compact: boolean): number {
  return compact ? 210 : 280;
}

/** Rows of cards that fit a page: 3 from 892 px of grid, 2 from 596 px (compact 682 / 456). */
export function pagedMenuRows(gridHeight: number, compact: boolean): number {
  const c = cardHeight(compact);
  if (gridHeight >= 3 * c + 2 * PAGED_GAP_PX + PAGED_BOTTOM_PX) return 3;
  if (gridHeight >= 2 * c + PAGED_GAP_PX + PAGED_BOTTOM_PX) return 2;
  return 1;
}

export interface PageLayout<T> {
  rows: number;
  pageSize: number;
  pageCount: number;
  page: number;
  items: T[];
  rowsUsed: number;
  spacePerCard: number;
  tight: { pictureHeight: number; textMinHeight: number } | null;
  stretch: boolean;
}

export function layoutPage<T>(
  items: T[],
  chosenPage: number,
  measuredHeight: number,
  windowHeight: number,
  compact: boolean,
): PageLayout<T> {
  const h = measuredHeight > 0 ? measuredHeight : estimateGridHeight(windowHeight);
  const rows = pagedMenuRows(h, compact);
  const pageSize = rows * PAGED_COLUMNS;
  const pageCount = Math.max(1, Math.ceil(items.length / pageSize));
  const page = Math.max(0, Math.min(chosenPage, pageCount - 1));
  const pageItems = items.slice(page * pageSize, page * pageSize + pageSize);
  const rowsUsed = Math.max(1, Math.min(rows, Math.ceil(pageItems.length / PAGED_COLUMNS)));
  const spacePerCard = h > 0 ? (h - PAGED_BOTTOM_PX - (rowsUsed - 1) * PAGED_GAP_PX) / rowsUsed : 0;
  const tightLimit = compact ? 250 : 330;
  let tight: PageLayout<T>["tight"] = null;
  if (spacePerCard > 0 && spacePerCard < tightLimit) {
    const pictureHeight = Math.max(
      88,
      Math.min(compact ? 150 : 200, Math.floor(spacePerCard * 0.48)),
    );
    tight = {
      pictureHeight,
      textMinHeight: Math.max(76, Math.floor(spacePerCard - pictureHeight - 6)),
    };
  }
  return {
    rows,
    pageSize,
    pageCount,
    page,
    items: pageItems,
    rowsUsed,
    spacePerCard,
    tight,
    stretch: rowsUsed >= rows,
  };
}

export function takeoutPricesUsable(status: TakeoutPricingStatus): boolean {
  return status === "ready" || status === "cached";
}

export function visibleItems(
  menus: KioskMenuItem[],
  takeout: boolean,
  takeoutStatus: TakeoutPricingStatus,
): KioskMenuItem[] {
  if (takeout && !takeoutPricesUsable(takeoutStatus)) return [];
  return menus.filter((m) => (takeout ? m.allowTakeout : m.allowDineIn));
}

export function displayPrice(
  item: KioskMenuItem,
  takeout: boolean,
  takeoutPrices: Map<string, number>,
): number {
  return takeout ? (takeoutPrices.get(item.id) ?? item.price) : item.price;
}

export function tabCategories(
  categories: KioskMenuCategory[],
  visible: KioskMenuItem[],
): KioskMenuCategory[] {
  return categories.filter((c) => visible.some((m) => m.categoryIds.includes(c.id)));
}

export function drinkCategoryIds(categories: KioskMenuCategory[]): Set<string> {
  return new Set(categories.filter((c) => c.is_drink !== false).map((c) => c.id));
}

/** Items named in the store's order first, in its order; the rest keep theirs. */
export function sortByMenuOrder<T extends { id: string }>(
  items: T[],
  order: string[] | undefined,
): T[] {
  return sortListedFirst(items, order ?? []);
}

export function categoryItems(
  visible: KioskMenuItem[],
  categoryId: string | null,
  menuCategoryOrder: Record<string, string[]>,
): KioskMenuItem[] {
  if (!categoryId) return [];
  const listed = sortByMenuOrder(
    visible.filter((m) => m.categoryIds.includes(categoryId)),
    menuCategoryOrder[categoryId],
  );
  return listed
    .map((m, i) => ({ m, i }))
    .sort(
      (a, b) => Number(a.m.badge === "SOLD_OUT") - Number(b.m.badge === "SOLD_OUT") || a.i - b.i,
    )
    .map(({ m }) => m);
}

export function formatPrepTime(lang: LanguageCode | string, minutes: number): string {
  if (lang === "en") return `about ${minutes} min`;
  if (lang === "zh") return `约${minutes}分钟`;
  if (lang === "ja") return `約${minutes}分`;
  return `약 ${minutes}분`;
}

/** The card's picture: iced, then main, then hot; blank ones skipped. */
export function cardPicture(
  item: Pick<KioskMenuItem, "image" | "imageHot" | "imageIced">,
): string | null {
  for (const p of [item.imageIced, item.image, item.imageHot])
    if (p && p.trim() !== "") return p.trim();
  return null;
}

export function isScrollAtEnd(el: {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
}): boolean {
  return el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
}
