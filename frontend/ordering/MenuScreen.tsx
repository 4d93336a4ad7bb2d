import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { useNavigate } from "react-router";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import { categoryLabelFromTable } from "../shell/i18n";
import { useAccessibility } from "../shell/accessibility/AccessibilityProvider";
import { useSpeech } from "../shell/accessibility/SpeechProvider";
import { useClickSound } from "../shell/accessibility/useClickSound";
import { useScreenScaled } from "../shell/screenFit";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import { useKioskOrder } from "../reconciliation/OrderProvider";
import { useCart, type NewCartItem } from "./cartStore";
import {
  availableTemperatures,
  getLocalizedText,
  styleForTemperature,
  type KioskMenuCategory,
  type KioskMenuItem,
} from "./menuRecords";
import {
  cardPicture,
  categoryItems,
  displayPrice,
  drinkCategoryIds,
  formatPrepTime,
  layoutPage,
  tabCategories,
  visibleItems,
} from "./menuGrid";
import { OptionModal } from "./OptionModal";
import { useMenuData, useTakeoutPricing } from "./useMenuData";
import { useMenuScrollButtonsMode, usePagedMenuMode } from "../shared/menuDisplayModes";
import { useScrollArrows } from "./useScrollArrows";
import { ScrollArrowColumn } from "./ScrollArrowColumn";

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
  const [notice, setNotice] = useState(false);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [page, setPage] = useState(0);
  const [windowHeight, setWindowHeight] = useState(() => window.innerHeight);
  const [gridHeight, setGridHeight] = useState(0);
  const gridRef = useRef<HTMLDivElement>(null);
  const arrows = useScrollArrows(gridRef, { holdStep: 16, pageRatio: 0.85 });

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
    return getLocalizedText(c as never, lang) || fromTable;
  };
  const itemName = (m: KioskMenuItem) => getLocalizedText(m as never, lang) || m.name;
  const price = (m: KioskMenuItem) => displayPrice(m, takeout, takeoutPricing.priceMap);

  const measure = () => {
    const el = gridRef.current;
    if (el) setGridHeight(el.clientHeight);
    arrows.remeasure();
  };

  useEffect(() => {
    const onResize = () => {
      setWindowHeight(window.innerHeight);
      measure();
    };
    window.addEventListener("resize", onResize);
    const el = gridRef.current;
    const observer =
      el && typeof ResizeObserver !== "undefined" ? new ResizeObserver(() => measure()) : null;
    if (el && observer) observer.observe(el);
    return () => {
      window.removeEventListener("resize", onResize);
      observer?.disconnect();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => setPage(0), [selected?.id, paged]);
  useEffect(() => {
    gridRef.current?.scrollTo?.({ top: 0 });
    measure();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected?.id, layout.page, layout.pageSize, paged]);
  useEffect(
    () => () => {
      if (noticeTimer.current) clearTimeout(noticeTimer.current);
    },
    [],
  );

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
    if (!noticeTimer.current) {
      setNotice(true);
      noticeTimer.current = setTimeout(() => {
        noticeTimer.current = null;
        setNotice(false);
      }, ADDED_NOTICE_MS);
    }
  };

  const columns = paged ? 4 : isSeniorMode ? 3 : 4;
  const tight = paged ? layout.tight : null;
  const gridStyle: CSSProperties = paged
    ? {
        display: "grid",
        gridTemplateColumns: "repeat(4, 1fr)",
        gridTemplateRows: `repeat(${layout.rowsUsed}, minmax(0, 1fr))`,
        gap: 16,
        overflow: "hidden",
        touchAction: "none",
      }
    : {
        display: "grid",
        gridTemplateColumns: `repeat(${columns}, 1fr)`,
        gap: compact ? 12 : 16,
        alignContent: "start",
        overflowY: "auto",
      };

  return (
    <div
      style={{ display: "flex", flexDirection: "column", height: "100%", background: "#f8fafc" }}
    >
      <nav
        aria-label="카테고리"
        style={{
          background: "#fff",
          borderBottom: "1px solid #e2e8f0",
          padding: compact ? "10px 16px" : "16px 24px",
          display: "flex",
          flexWrap: "wrap",
          justifyContent: "center",
          gap: 10,
        }}
      >
        {tabs.map((c) => {
          const on = c.id === selected?.id;
          return (
            <button
              key={c.id}
              type="button"
              aria-pressed={on}
              onClick={() => {
                setChosenCategory(c.id);
                sound.click();
                speak(t.menu.tts.categorySelected(label(c)), { interrupt: true });
              }}
              style={{
                padding: compact ? "10px 18px" : "14px 32px",
                borderRadius: compact ? 12 : 14,
                border: "none",
                background: on ? "#2563eb" : "#f1f5f9",
                color: on ? "#fff" : "#64748b",
                fontWeight: 700,
                whiteSpace: "nowrap",
                fontSize: scaled(compact ? 15 : 17),
                boxShadow: on ? "0 4px 12px rgba(37,99,235,0.3)" : "none",
              }}
            >
              {label(c)}
            </button>
          );
        })}
      </nav>

      <section style={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}>
        {selected && (
          <header
            style={{
              padding: compact ? "8px 24px" : "16px 24px",
              display: "flex",
              alignItems: "baseline",
              gap: 10,
            }}
          >
            {selected.icon && <span style={{ fontSize: 28 }}>{selected.icon}</span>}
            <h2 style={{ margin: 0, fontSize: scaled(22), fontWeight: 800, color: "#1e293b" }}>
              {label(selected)}
            </h2>
            <span style={{ fontSize: scaled(14), color: "#94a3b8", fontWeight: 500 }}>
              {t.menu.itemCount(items.length)}
            </span>
          </header>
        )}
        <div style={{ position: "relative", flex: 1, minHeight: 0 }}>
          <div
            ref={gridRef}
            data-testid="menu-grid"
            onScroll={measure}
            style={{
              ...gridStyle,
              height: "100%",
              boxSizing: "border-box",
              padding: compact ? "0 14px 14px" : "0 20px 20px",
              paddingRight: scrollButtons ? 92 : compact ? 14 : 20,
            }}
          >
            {shownItems.map((m) => (
              <MenuCard
                key={m.id}
                item={m}
                name={itemName(m)}
                description={getLocalizedText(m as never, lang, "description") || m.description}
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
          </div>
          {scrollButtons && arrows.overflow && (
            <ScrollArrowColumn
              arrows={arrows}
              labels={{ up: "메뉴 위로 스크롤", down: "메뉴 아래로 스크롤" }}
              glyphs={{ up: "↑", down: "↓" }}
              size={68}
              fontSize={scaled(30)}
              place={{ right: 10, top: 12, bottom: 20 }}
            />
          )}
        </div>
        {paged && layout.pageCount > 1 && (
          <div
            style={{
              display: "flex",
              justifyContent: "center",
              alignItems: "center",
              gap: compact ? 12 : 16,
              padding: compact ? "8px 20px 10px" : "12px 24px 16px",
            }}
          >
            <button
              type="button"
              disabled={layout.page === 0}
              onClick={() => {
                sound.click();
                setPage(Math.max(0, layout.page - 1));
              }}
              style={pageButton(layout.page === 0, scaled, compact)}
            >
              {t.menu.prevPage}
            </button>
            <span
              data-testid="page-indicator"
              style={{ fontSize: scaled(18), fontWeight: 800, minWidth: 80, textAlign: "center" }}
            >
              {layout.page + 1} / {layout.pageCount}
            </span>
            <button
              type="button"
              disabled={layout.page >= layout.pageCount - 1}
              onClick={() => {
                sound.click();
                setPage(Math.min(layout.pageCount - 1, layout.page + 1));
              }}
              style={pageButton(layout.page >= layout.pageCount - 1, scaled, compact)}
            >
              {t.menu.nextPage}
            </button>
          </div>
        )}
      </section>

      {cart.items.length > 0 && (
        <div
          data-testid="cart-strip"
          style={{
            background: "#fff",
            borderTop: "1px solid #e2e8f0",
            padding: "4px 24px 6px",
            display: "flex",
            gap: 12,
            overflowX: "auto",
          }}
        >
          {cart.items.map((line) => (
            <div
              key={line.cartId}
              style={{
                width: compact ? 108 : 140,
                flex: "0 0 auto",
                textAlign: "center",
                position: "relative",
              }}
            >
              <div
                style={{
                  position: "relative",
                  width: compact ? 84 : 117,
                  height: compact ? 84 : 117,
                  margin: "6px auto 0",
                }}
              >
                {line.image && (
                  <img
                    src={line.image}
                    alt=""
                    onError={(e) => (e.currentTarget.style.display = "none")}
                    style={{
                      width: "100%",
                      height: "100%",
                      borderRadius: "50%",
                      objectFit: "cover",
                      border: `${compact ? 4 : 5}px solid #e2e8f0`,
                      boxSizing: "border-box",
                    }}
                  />
                )}
                <button
                  type="button"
                  aria-label={`${line.name} 삭제`}
                  onClick={() => {
                    cart.removeItem(line.cartId);
                    sound.click();
                    speak(t.menu.tts.cartRemoved(line.name), { interrupt: true });
                  }}
                  style={{
                    position: "absolute",
                    top: -6,
                    right: -6,
                    width: 33,
                    height: 33,
                    borderRadius: "50%",
                    background: "#ef4444",
                    color: "#fff",
                    border: "3px solid #fff",
                  }}
                >
                  ✕
                </button>
              </div>
              <div
                style={{
                  fontSize: 14,
                  fontWeight: 700,
                  whiteSpace: "nowrap",
                  overflow: "hidden",
                  textOverflow: "ellipsis",
                }}
              >
                {line.name}
              </div>
              <div style={{ fontSize: 13, fontWeight: 700 }}>
                {t.menu.currency((line.basePrice + line.optionPrice) * line.qty)}
              </div>
              <div
                style={{ display: "flex", justifyContent: "center", alignItems: "center", gap: 8 }}
              >
                <button
                  type="button"
                  aria-label="수량 감소"
                  onClick={() => cart.updateQty(line.cartId, line.qty - 1)}
                  style={qtyButton}
                >
                  −
                </button>
                <span style={{ fontSize: 18, fontWeight: 800 }}>{line.qty}</span>
                <button
                  type="button"
                  aria-label="수량 증가"
                  onClick={() => cart.updateQty(line.cartId, line.qty + 1)}
                  style={qtyButton}
                >
                  +
                </button>
              </div>
            </div>
          ))}
        </div>
      )}

      <footer
        style={{
          height: compact ? 124 : 180,
          padding: compact ? "0 28px" : "0 48px",
          background: "#fff",
          borderTop: "2px solid #e2e8f0",
          display: "flex",
          alignItems: "center",
          gap: 24,
          boxSizing: "border-box",
        }}
      >
        <div style={{ position: "relative", fontSize: compact ? 44 : 64 }}>
          🛒
          {cart.totalQty > 0 && (
            <span
              data-testid="cart-count"
              style={{
                position: "absolute",
                top: -4,
                right: -10,
                width: 24,
                height: 24,
                borderRadius: 12,
                background: "#ef4444",
                color: "#fff",
                fontSize: 13,
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
              }}
            >
              {cart.totalQty}
            </span>
          )}
        </div>
        <div style={{ flex: 1 }}>
          <div style={{ fontSize: scaled(compact ? 18 : 26), color: "#94a3b8" }}>
            {t.menu.totalOrderAmount}
          </div>
          <div
            data-testid="cart-total"
            style={{ fontSize: scaled(compact ? 34 : 48), fontWeight: 900, color: "#1e293b" }}
          >
            {t.menu.currency(cart.totalPrice)}
          </div>
        </div>
        <button
          type="button"
          disabled={cart.totalQty === 0}
          onClick={() => {
            sound.click();
            speak(t.menu.tts.goPayment(t.menu.currency(cart.totalPrice)), { interrupt: true });
            navigate("/payment");
          }}
          style={{
            padding: compact ? "20px 56px" : "32px 96px",
            borderRadius: 16,
            border: "none",
            background: cart.totalQty === 0 ? "#cbd5e1" : "#2563eb",
            color: cart.totalQty === 0 ? "#94a3b8" : "#fff",
            fontSize: scaled(compact ? 28 : 40),
            fontWeight: 800,
          }}
        >
          {t.menu.goPayment}
        </button>
      </footer>

      {slowItem && (
        <div
          role="presentation"
          onClick={() => setSlowItem(null)}
          style={{
            position: "fixed",
            inset: 0,
            background: "rgba(15,23,42,0.55)",
            zIndex: 300,
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          <div
            role="dialog"
            aria-modal="true"
            aria-label={t.menu.slowWarning.title}
            onClick={(e) => e.stopPropagation()}
            style={{
              maxWidth: 520,
              width: "90%",
              background: "#fff",
              borderRadius: 24,
              padding: "40px 36px 32px",
              textAlign: "center",
            }}
          >
            <div style={{ fontSize: 64 }}>🕒</div>
            <h2 style={{ fontSize: scaled(36), fontWeight: 900, color: "#b45309" }}>
              {t.menu.slowWarning.title}
            </h2>
            {(() => {
              const [first, second] = t.menu.slowWarning.message.split("\n");
              return (
                <p style={{ fontSize: scaled(24), fontWeight: 700, lineHeight: 1.5 }}>
                  {first}
                  <br />
                  <strong>{formatPrepTime(lang, slowItem.prepMinutes ?? 10)}</strong>
                  <br />
                  {second}
                </p>
              );
            })()}
            <div style={{ display: "flex", gap: 16 }}>
              <button
                type="button"
                onClick={() => {
                  sound.click();
                  setSlowItem(null);
                }}
                style={{
                  flex: 1,
                  padding: "22px 0",
                  borderRadius: 16,
                  border: "none",
                  background: "#f1f5f9",
                  color: "#475569",
                  fontSize: scaled(26),
                }}
              >
                {t.menu.slowWarning.cancel}
              </button>
              <button
                type="button"
                onClick={() => {
                  sound.click();
                  const m = slowItem;
                  setSlowItem(null);
                  openOptions(m);
                }}
                style={{
                  flex: 1.4,
                  padding: "22px 0",
                  borderRadius: 16,
                  border: "none",
                  background: "#f59e0b",
                  color: "#fff",
                  fontSize: scaled(26),
                }}
              >
                {t.menu.slowWarning.confirm}
              </button>
            </div>
          </div>
        </div>
      )}

      <OptionModal
        menu={optionItem}
        onClose={() => setOptionItem(null)}
        onAddToCart={addToCart}
        screenScaled={screenScaled}
      />

      {notice && (
        <div
          role="status"
          style={{
            position: "fixed",
            top: 100,
            left: "50%",
            transform: "translateX(-50%)",
            background: "#1e293b",
            color: "#fff",
            padding: "14px 32px",
            borderRadius: 50,
            fontSize: 17,
            fontWeight: 700,
            zIndex: 200,
            animation: "fadeInDown 0.3s",
          }}
        >
          ✅ {t.menu.addedToCart}
        </div>
      )}
    </div>
  );
}

const qtyButton: CSSProperties = {
  width: 32,
  height: 32,
  borderRadius: 16,
  border: "1px solid #cbd5e1",
  background: "#fff",
};

function pageButton(
  disabled: boolean,
  scaled: (n: number) => number,
  compact: boolean,
): CSSProperties {
  return {
    flex: "0 1 220px",
    padding: compact ? "12px 18px" : "16px 24px",
    borderRadius: compact ? 12 : 14,
    border: "none",
    background: disabled ? "#cbd5e1" : "#2563eb",
    color: disabled ? "#94a3b8" : "#fff",
    fontSize: scaled(20),
    fontWeight: 800,
  };
}

const BADGE_COLOURS = { SOLD_OUT: "#64748b", NEW: "#22c55e", POPULAR: "#2563eb" } as const;

function MenuCard(props: {
  item: KioskMenuItem;
  name: string;
  description: string;
  price: string;
  soldOutLabel: string;
  prepLabel: string;
  showTemperatures: boolean;
  compact: boolean;
  tight: { pictureHeight: number; textMinHeight: number } | null;
  stretch: boolean;
  scaled: (n: number) => number;
  onTap: () => void;
}) {
  const { item, compact, tight, scaled } = props;
  const [failed, setFailed] = useState(false);
  const picture = cardPicture(item);
  const sold = item.badge === "SOLD_OUT";
  const temps = props.showTemperatures ? availableTemperatures(item.temperatureSetting) : [];
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid={`menu-card-${item.id}`}
      aria-label={props.name}
      onClick={props.onTap}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") props.onTap();
      }}
      style={{
        position: "relative",
        background: "#fff",
        borderRadius: 18,
        border: "1px solid #e2e8f0",
        boxShadow: "0 1px 4px rgba(0,0,0,0.06)",
        overflow: "hidden",
        minHeight: 0,
        alignSelf: props.stretch ? "stretch" : "start",
        opacity: sold ? 0.5 : 1,
        filter: sold ? "grayscale(0.8)" : "none",
        textAlign: "left",
      }}
    >
      {item.badge && (
        <span
          style={{
            position: "absolute",
            top: 12,
            left: 12,
            padding: "5px 12px",
            borderRadius: 8,
            background: BADGE_COLOURS[item.badge],
            color: "#fff",
            fontSize: 13,
            fontWeight: 800,
            zIndex: 1,
          }}
        >
          {item.badge === "SOLD_OUT" ? props.soldOutLabel : item.badge}
        </span>
      )}
      {item.isSlow && !sold && (
        <span
          style={{
            position: "absolute",
            top: 12,
            right: 12,
            padding: "5px 10px",
            borderRadius: 8,
            background: "#f59e0b",
            color: "#fff",
            fontSize: scaled(12),
            fontWeight: 800,
            zIndex: 1,
          }}
        >
          🕒 {props.prepLabel}
        </span>
      )}
      <div
        style={{
          height: tight ? tight.pictureHeight : compact ? 150 : 200,
          background: "#f1f5f9",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          borderRadius: "17px 17px 0 0",
        }}
      >
        {picture && !failed ? (
          <img
            src={picture}
            alt={props.name}
            onError={() => setFailed(true)}
            style={{ width: "85%", height: "85%", objectFit: "contain" }}
          />
        ) : (
          <span style={{ fontSize: 48, opacity: 0.2 }}>☕</span>
        )}
      </div>
      <div
        style={{
          padding: tight ? "8px 12px 10px" : compact ? "10px 14px 12px" : "14px 16px 16px",
          minHeight: tight ? tight.textMinHeight : compact ? 96 : 130,
          boxSizing: "border-box",
        }}
      >
        <div
          style={{
            fontSize: scaled(tight ? 15 : 17),
            fontWeight: 800,
            color: "#1e293b",
            marginBottom: 4,
            whiteSpace: "nowrap",
            overflow: "hidden",
            textOverflow: "ellipsis",
          }}
        >
          {props.name}
        </div>
        {props.description && (
          <div
            style={{
              fontSize: scaled(tight ? 12 : 13),
              color: "#94a3b8",
              lineHeight: tight ? 1.25 : 1.4,
              marginBottom: tight ? 6 : 10,
              overflow: "hidden",
              display: "-webkit-box",
              WebkitLineClamp: tight ? 1 : 2,
              WebkitBoxOrient: "vertical",
            }}
          >
            {props.description}
          </div>
        )}
        {temps.length > 0 && (
          <div
            style={{
              display: "flex",
              gap: 6,
              minHeight: tight ? 22 : 28,
              marginBottom: tight ? 6 : 10,
            }}
          >
            {temps.map((temp) => {
              const c = styleForTemperature(temp);
              return (
                <span
                  key={temp}
                  style={{
                    padding: "4px 10px",
                    borderRadius: 999,
                    border: `1px solid ${c.border}`,
                    color: c.color,
                    background: c.background,
                    fontSize: 12,
                    fontWeight: 800,
                  }}
                >
                  {temp === "hot" ? "HOT" : "ICED"}
                </span>
              );
            })}
          </div>
        )}
        <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
          <span
            data-testid="card-price"
            style={{ fontSize: scaled(tight ? 17 : 19), fontWeight: 900, color: "#1e293b" }}
          >
            {props.price}
          </span>
          {!sold && (
            <span
              aria-hidden="true"
              style={{
                width: tight ? 36 : 44,
                height: tight ? 36 : 44,
                borderRadius: "50%",
                background: "#2563eb",
                color: "#fff",
                fontSize: tight ? 22 : 26,
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
              }}
            >
              +
            </span>
          )}
        </div>
      </div>
    </div>
  );
}
