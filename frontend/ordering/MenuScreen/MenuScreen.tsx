import { useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { categoryLabelFromTable } from "../../shell/i18n";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { useSpeech } from "../../shell/accessibility/SpeechProvider";
import { useClickSound } from "../../shell/accessibility/useClickSound";
import { useScreenScaled } from "../../shell/screenFit";
import { useStoreConnection } from "../../shell/storeConnection/StoreConnectionProvider";
import { useKioskOrder } from "../../reconciliation/OrderProvider";
import { useCart, type NewCartItem } from "../cartStore";
import { getLocalizedText, type KioskMenuCategory, type KioskMenuItem } from "../menuRecords";
import {
  categoryItems,
  displayPrice,
  drinkCategoryIds,
  formatPrepTime,
  layoutPage,
  tabCategories,
  visibleItems,
} from "../menuGrid";
import { OptionModal } from "../OptionModal/OptionModal";
import { useMenuData, useTakeoutPricing } from "../useMenuData";
import { useMenuScrollButtonsMode, usePagedMenuMode } from "../../shared/menuDisplayModes";
import { AddedToast } from "./AddedToast";
import { CartFooter } from "./CartFooter";
import { CartStrip } from "./CartStrip";
import { CategoryTabs } from "./CategoryTabs";
import { MenuCard } from "./MenuCard";
import { MenuGrid } from "./MenuGrid";
import { PageButtons } from "./PageButtons";
import { SlowItemDialog } from "./SlowItemDialog";
import { useGridSize } from "./useGridSize";

const ADDED_NOTICE_MS = 2000;

export function MenuScreen() {
  const navigate = useNavigate();
  const { lang, t } = useLanguage();
  const { scaled, isSeniorMode } = useAccessibility();
  const { speak } = useSpeech();
  const sound = useClickSound();
  const screenScaled = useScreenScaled();
  const { resolvedStoreId } = useStoreConnection();
  const { diningOption } = useKioskOrder();
  const cart = useCart();
  const { categories, menus, menuCategoryOrder } = useMenuData(resolvedStoreId);
  const takeoutPricing = useTakeoutPricing(resolvedStoreId);
  const [paged] = usePagedMenuMode();
  const [scrollButtons] = useMenuScrollButtonsMode();

  const [chosenCategory, setChosenCategory] = useState<string | null>(null);
  const [optionItem, setOptionItem] = useState<KioskMenuItem | null>(null);
  const [slowItem, setSlowItem] = useState<KioskMenuItem | null>(null);
  const notice = useAddedNotice();
  const [page, setPage] = useState(0);
  const { gridRef, arrows, windowHeight, gridHeight, measure } = useGridSize();

  const compact = screenScaled || windowHeight <= 900;
  const takeout = diningOption === "takeout";
  const visible = useMemo(
    () => visibleItems(menus, takeout, takeoutPricing.status),
    [menus, takeout, takeoutPricing.status],
  );
  const tabs = useMemo(() => tabCategories(categories, visible), [categories, visible]);
  const drinks = useMemo(() => drinkCategoryIds(categories), [categories]);
  const selected = tabs.find((c) => c.id === chosenCategory) ?? (tabs.length > 0 ? tabs[0] : null);
  const items = useMemo(
    () => categoryItems(visible, selected?.id ?? null, menuCategoryOrder),
    [visible, selected?.id, menuCategoryOrder],
  );
  const layout = layoutPage(items, page, gridHeight, windowHeight, compact);
  const shownItems = paged ? layout.items : items;

  const label = (c: KioskMenuCategory) => {
    const fromTable = categoryLabelFromTable(t, c.id, c.name);
    if (lang === "ko") return fromTable;
    return getLocalizedText(c, lang) || fromTable;
  };
  const itemName = (m: KioskMenuItem) => getLocalizedText(m, lang) || m.name;
  const price = (m: KioskMenuItem) => displayPrice(m, takeout, takeoutPricing.priceMap);

  useEffect(() => setPage(0), [selected?.id, paged]);
  const toFirstRow = useEffectEvent(() => {
    gridRef.current?.scrollTo?.({ top: 0 });
    measure();
  });
  useEffect(() => toFirstRow(), [selected?.id, layout.page, layout.pageSize, paged]);

  const openOptions = (m: KioskMenuItem) => {
    speak(t.menu.tts.menuTouched(itemName(m), t.menu.currency(price(m))), { interrupt: true });
    setOptionItem({ ...m, price: price(m) });
  };

  const tapCard = (m: KioskMenuItem) => {
    if (m.badge === "SOLD_OUT") {
      sound.error();
      speak(t.menu.tts.menuSoldOut(itemName(m)), { interrupt: true });
      return;
    }
    sound.click();
    if (m.isSlow) {
      speak(t.menu.tts.slowWarning(itemName(m), m.prepMinutes ?? 10), { interrupt: true });
      setSlowItem(m);
      return;
    }
    openOptions(m);
  };

  const addToCart = (line: NewCartItem) => {
    cart.addItem(line);
    setOptionItem(null);
    sound.success();
    speak(
      t.menu.tts.cartAdded(
        line.name,
        line.qty,
        t.menu.currency((line.basePrice + line.optionPrice) * line.qty),
      ),
      { interrupt: true },
    );
    notice.show();
  };

  const tight = paged ? layout.tight : null;

  return (
    <div
      style={{ display: "flex", flexDirection: "column", height: "100%", background: "#f8fafc" }}
    >
      <CategoryTabs
        tabs={tabs}
        selectedId={selected?.id ?? null}
        label={label}
        compact={compact}
        scaled={scaled}
        onChoose={(c) => {
          setChosenCategory(c.id);
          sound.click();
          speak(t.menu.tts.categorySelected(label(c)), { interrupt: true });
        }}
      />

      <MenuGrid
        category={selected}
        title={selected ? label(selected) : ""}
        countLabel={t.menu.itemCount(items.length)}
        layout={
          paged
            ? { paged: true, rowsUsed: layout.rowsUsed }
            : { paged: false, columns: isSeniorMode ? 3 : 4 }
        }
        compact={compact}
        scrollButtons={scrollButtons}
        gridRef={gridRef}
        arrows={arrows}
        onScroll={measure}
        scaled={scaled}
        pageButtons={
          paged &&
          layout.pageCount > 1 && (
            <PageButtons
              page={layout.page}
              pageCount={layout.pageCount}
              prevLabel={t.menu.prevPage}
              nextLabel={t.menu.nextPage}
              compact={compact}
              scaled={scaled}
              onPage={(next) => {
                sound.click();
                setPage(next);
              }}
            />
          )
        }
      >
        {shownItems.map((m) => (
          <MenuCard
            key={m.id}
            item={m}
            name={itemName(m)}
            description={getLocalizedText(m, lang, "description") || m.description}
            price={t.menu.currency(price(m))}
            soldOutLabel={t.menu.soldOut}
            prepLabel={formatPrepTime(lang, m.prepMinutes ?? 10)}
            showTemperatures={m.categoryIds.some((id) => drinks.has(id))}
            compact={compact}
            tight={tight}
            stretch={!paged || layout.stretch}
            scaled={scaled}
            onTap={() => tapCard(m)}
          />
        ))}
      </MenuGrid>

      {cart.items.length > 0 && (
        <CartStrip
          lines={cart.items}
          compact={compact}
          price={(line) => t.menu.currency((line.basePrice + line.optionPrice) * line.qty)}
          onRemove={(line) => {
            cart.removeItem(line.cartId);
            sound.click();
            speak(t.menu.tts.cartRemoved(line.name), { interrupt: true });
          }}
          onQty={(line, qty) => cart.updateQty(line.cartId, qty)}
        />
      )}

      <CartFooter
        totalQty={cart.totalQty}
        total={t.menu.currency(cart.totalPrice)}
        totalLabel={t.menu.totalOrderAmount}
        payLabel={t.menu.goPayment}
        compact={compact}
        scaled={scaled}
        onPay={() => {
          sound.click();
          speak(t.menu.tts.goPayment(t.menu.currency(cart.totalPrice)), { interrupt: true });
          navigate("/payment");
        }}
      />

      {slowItem && (
        <SlowItemDialog
          text={t.menu.slowWarning}
          prepTime={formatPrepTime(lang, slowItem.prepMinutes ?? 10)}
          scaled={scaled}
          onDismiss={() => setSlowItem(null)}
          onCancel={() => {
            sound.click();
            setSlowItem(null);
          }}
          onConfirm={() => {
            sound.click();
            setSlowItem(null);
            openOptions(slowItem);
          }}
        />
      )}

      <OptionModal
        menu={optionItem}
        onClose={() => setOptionItem(null)}
        onAddToCart={addToCart}
        screenScaled={screenScaled}
      />

      {notice.shown && <AddedToast text={t.menu.addedToCart} />}
    </div>
  );
}

/** The "added" notice: shown for a while after a line is added, not stretched by the next one. */
function useAddedNotice() {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const show = () => {
    if (timer.current) return;
    setShown(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setShown(false);
    }, ADDED_NOTICE_MS);
  };
  return { shown, show };
}
