import { useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import { useAccessibility } from "../shell/accessibility/AccessibilityProvider";
import type { NewCartItem } from "./cartStore";
import {
  getLocalizedText,
  temperatureBadgeStyle,
  type KioskMenuItem,
  type KioskMenuOptionChoice,
  type KioskMenuOptionGroup,
} from "./menuRecords";
import {
  activeGroups,
  buildCartLine,
  choicePriceLabel,
  initialDialogState,
  optionPrice,
  personalCupChoice,
  pictureFor,
  shownGroups,
  touchChoice,
  type DialogState,
  WARN_LINE_REFUSED,
} from "./optionRules";
import { usePagedMenuMode } from "../shared/menuDisplayModes";
import { useScrollArrows } from "./useScrollArrows";
import { ScrollArrowColumn } from "./ScrollArrowColumn";

export interface OptionModalProps {
  menu: KioskMenuItem | null;
  onClose: () => void;
  onAddToCart: (item: NewCartItem) => void;
  /** The screen-fit zoom is below 1 (the page is drawn smaller than its layout size). */
  screenScaled?: boolean;
}

type Variant = "normal" | "compact" | "veryCompact";

const SIZES: Record<
  Variant,
  { dialog: CSSProperties; band: number; choice: CSSProperties; qty: number }
> = {
  normal: {
    dialog: { width: "min(95%, 860px)", height: "88vh", borderRadius: 24 },
    band: 280,
    choice: { minWidth: 180, padding: "21px 27px", whiteSpace: "nowrap" },
    qty: 72,
  },
  compact: {
    dialog: { width: "min(96%, 820px)", height: "94vh", borderRadius: 20 },
    band: 220,
    choice: { minWidth: 148, padding: "14px 18px" },
    qty: 60,
  },
  veryCompact: {
    dialog: {
      width: "min(97%, 820px)",
      height: "max(560px, calc(100vh - 20px))",
      maxHeight: "calc(100vh - 20px)",
      borderRadius: 18,
    },
    band: 156,
    choice: { minWidth: 132, padding: "10px 14px" },
    qty: 52,
  },
};

function useWindowHeight(): number {
  const [h, setH] = useState(() => window.innerHeight);
  useEffect(() => {
    const onResize = () => setH(window.innerHeight);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return h;
}

export function OptionModal({
  menu,
  onClose,
  onAddToCart,
  screenScaled = false,
}: OptionModalProps) {
  if (!menu) return null;
  return (
    <OptionDialog
      key={menu.id}
      menu={menu}
      onClose={onClose}
      onAddToCart={onAddToCart}
      screenScaled={screenScaled}
    />
  );
}

function OptionDialog({
  menu,
  onClose,
  onAddToCart,
  screenScaled,
}: Required<Omit<OptionModalProps, "menu">> & { menu: KioskMenuItem }) {
  const { lang, t } = useLanguage();
  const { scaled } = useAccessibility();
  const [paged] = usePagedMenuMode();
  const height = useWindowHeight();
  const variant: Variant =
    height <= 768 ? "veryCompact" : screenScaled || height <= 900 ? "compact" : "normal";
  const size = SIZES[variant];

  const [state, setState] = useState<DialogState>(() => initialDialogState(menu));
  const [qty, setQty] = useState(1);
  const [extraView, setExtraView] = useState(false);
  const [personalCup, setPersonalCup] = useState(false);
  const [imageFailed, setImageFailed] = useState(false);

  const active = useMemo(() => activeGroups(menu, state.temperature), [menu, state.temperature]);
  const { main, extra } = useMemo(() => shownGroups(active), [active]);
  const shown = extraView ? extra : main;
  const cup = personalCupChoice(menu);
  const hasCupGroup = menu.optionGroups.some((g) => g.name === "개인컵");
  const total = (menu.price + optionPrice(menu, state, personalCup)) * qty;

  const listRef = useRef<HTMLDivElement>(null);
  const arrows = useScrollArrows(listRef, { holdStep: 13, pageRatio: 0.7 });
  const shownKey = shown.map((g) => g.id).join("|");
  useEffect(() => {
    listRef.current?.scrollTo?.({ top: 0 });
    arrows.remeasure();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [extraView, paged, shownKey]);

  const picture = pictureFor(menu, state.temperature);
  const name = getLocalizedText(menu, lang) || menu.name;
  const description = getLocalizedText(menu, lang, "description") || menu.description;

  const touch = (group: KioskMenuOptionGroup, choice: KioskMenuOptionChoice) =>
    setState((s) => touchChoice(menu, s, group, choice));

  const add = () => {
    const result = buildCartLine(menu, state, qty, personalCup, lang);
    if (!result.ok) {
      setState((s) => ({ ...s, warning: result.warning }));
      return;
    }
    try {
      onAddToCart(result.item);
      setState((s) => ({ ...s, warning: null }));
    } catch (error) {
      // The cart refused the line (a price it cannot take); the customer gets a
      // way on instead of a dead button, and nothing reaches the window.
      console.error("[menu] 장바구니가 이 줄을 받지 않았습니다:", error);
      setState((s) => ({ ...s, warning: WARN_LINE_REFUSED }));
    }
  };

  return (
    <div
      role="presentation"
      onClick={onClose}
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 250,
        background: "rgba(0,0,0,0.6)",
        backdropFilter: "blur(4px)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={name}
        onClick={(e) => e.stopPropagation()}
        style={{
          ...size.dialog,
          background: "#fff",
          display: "flex",
          flexDirection: "column",
          overflow: "hidden",
          boxShadow: "0 20px 60px rgba(0,0,0,0.3)",
        }}
      >
        <div
          style={{
            position: "relative",
            height: size.band,
            flex: "0 0 auto",
            background: "#f1f5f9",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          {picture && !imageFailed ? (
            <img
              src={picture}
              alt={name}
              onError={() => setImageFailed(true)}
              style={{ maxHeight: "85%", maxWidth: "85%", objectFit: "contain" }}
            />
          ) : (
            <span style={{ fontSize: 96, opacity: 0.2 }}>☕</span>
          )}
          <button
            type="button"
            aria-label="닫기"
            onClick={onClose}
            style={{
              position: "absolute",
              top: 16,
              right: 16,
              width: 56,
              height: 56,
              borderRadius: 28,
              border: "none",
              background: "rgba(15,23,42,0.6)",
              color: "#fff",
              fontSize: 26,
            }}
          >
            ✕
          </button>
          <div
            style={{
              position: "absolute",
              left: 0,
              right: 0,
              bottom: 0,
              padding: "40px 28px 18px",
              background: "linear-gradient(transparent, rgba(15,23,42,0.85))",
              color: "#fff",
            }}
          >
            <div style={{ fontSize: scaled(30), fontWeight: 900 }}>{name}</div>
            {description && <div style={{ fontSize: scaled(16), opacity: 0.9 }}>{description}</div>}
          </div>
        </div>

        <div style={{ position: "relative", flex: "1 1 auto", minHeight: 0 }}>
          <div
            ref={listRef}
            onScroll={arrows.remeasure}
            data-testid="option-list"
            style={{
              height: "100%",
              overflowY: paged ? "hidden" : "auto",
              touchAction: paged ? "none" : "pan-y",
              padding: paged ? "16px 92px 16px 24px" : "16px 24px",
              boxSizing: "border-box",
            }}
          >
            {main.length === 0 && extra.length === 0 ? (
              <p style={{ fontSize: scaled(18), color: "#64748b", textAlign: "center" }}>
                {t.option.noOptions}
              </p>
            ) : (
              shown.map((group) => (
                <section key={group.id} style={{ marginBottom: 20 }}>
                  <h3
                    style={{
                      fontSize: scaled(20),
                      fontWeight: 800,
                      color: "#1e293b",
                      margin: "8px 0",
                    }}
                  >
                    {getLocalizedText(group, lang) || group.name}
                    {group.required && (
                      <span
                        style={{
                          marginLeft: 8,
                          fontSize: scaled(13),
                          color: "#fff",
                          background: "#ef4444",
                          borderRadius: 6,
                          padding: "2px 8px",
                        }}
                      >
                        {t.option.required}
                      </span>
                    )}
                  </h3>
                  <div style={{ display: "flex", flexWrap: "wrap", gap: 12 }}>
                    {group.choices.map((choice) => {
                      const selected = (state.selections[group.id] ?? []).includes(choice.id);
                      const sold = choice.isSoldOut;
                      const label = getLocalizedText(choice, lang) || choice.name;
                      const pill = temperatureBadgeStyle(choice.name);
                      return (
                        <button
                          key={choice.id}
                          type="button"
                          aria-pressed={selected}
                          aria-disabled={sold}
                          onClick={() => touch(group, choice)}
                          style={{
                            ...size.choice,
                            borderRadius: 16,
                            border: selected ? "4px solid #2563eb" : "2px solid #e2e8f0",
                            background: sold ? "#f8fafc" : "#fff",
                            opacity: sold ? 0.6 : 1,
                            display: "flex",
                            flexDirection: "column",
                            alignItems: "center",
                            gap: 6,
                          }}
                        >
                          {choice.image && (
                            <img
                              src={choice.image}
                              alt=""
                              style={{ width: 72, height: 72, objectFit: "contain" }}
                            />
                          )}
                          <span
                            style={{
                              fontSize: scaled(18),
                              fontWeight: 700,
                              textDecoration: sold ? "line-through" : "none",
                              ...(pill
                                ? {
                                    color: pill.color,
                                    background: pill.background,
                                    border: `1px solid ${pill.border}`,
                                    borderRadius: 999,
                                    padding: "2px 12px",
                                  }
                                : { color: "#1e293b" }),
                            }}
                          >
                            {label}
                          </span>
                          <span
                            style={{ fontSize: scaled(15), color: sold ? "#ef4444" : "#64748b" }}
                          >
                            {sold
                              ? t.menu.soldOut
                              : choicePriceLabel(choice.price, t.option.pricePlus)}
                          </span>
                        </button>
                      );
                    })}
                  </div>
                </section>
              ))
            )}
            {state.warning && (
              <p role="alert" style={{ color: "#dc2626", fontSize: scaled(17), fontWeight: 700 }}>
                {state.warning}
              </p>
            )}
          </div>
          {paged && arrows.overflow && (
            <ScrollArrowColumn
              arrows={arrows}
              labels={{ up: "위로 스크롤", down: "아래로 스크롤" }}
              glyphs={{ up: "▲", down: "▼" }}
              size={64}
              fontSize={26}
              place={{ right: 12, top: 12, bottom: 12 }}
            />
          )}
        </div>

        <footer
          style={{
            flex: "0 0 auto",
            borderTop: "1px solid #e2e8f0",
            padding: "16px 24px",
            display: "flex",
            flexWrap: "wrap",
            alignItems: "center",
            gap: 16,
          }}
        >
          <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
            <button
              type="button"
              aria-label="수량 감소"
              onClick={() => setQty((q) => Math.max(1, q - 1))}
              style={{
                width: size.qty,
                height: size.qty,
                borderRadius: size.qty / 2,
                fontSize: 30,
                opacity: qty <= 1 ? 0.4 : 1,
              }}
            >
              −
            </button>
            <span
              data-testid="option-qty"
              style={{ fontSize: scaled(26), fontWeight: 800, minWidth: 40, textAlign: "center" }}
            >
              {qty}
            </span>
            <button
              type="button"
              aria-label="수량 증가"
              onClick={() => setQty((q) => q + 1)}
              style={{
                width: size.qty,
                height: size.qty,
                borderRadius: size.qty / 2,
                fontSize: 30,
              }}
            >
              +
            </button>
          </div>
          <div style={{ flex: 1, textAlign: "right" }}>
            <div style={{ fontSize: scaled(15), color: "#64748b" }}>{t.option.totalAmount}</div>
            <div
              data-testid="option-total"
              style={{ fontSize: scaled(30), fontWeight: 900, color: "#1e293b" }}
            >
              {t.menu.currency(total)}
            </div>
          </div>
          <div style={{ display: "flex", gap: 12, width: "100%" }}>
            {extra.length > 0 && (
              <button
                type="button"
                onClick={() => setExtraView((v) => !v)}
                style={footerButton(scaled)}
              >
                {extraView ? "옵션 접기" : "옵션 추가"}
              </button>
            )}
            {hasCupGroup && (
              <button
                type="button"
                aria-pressed={personalCup}
                onClick={() => setPersonalCup((v) => !v)}
                disabled={!cup}
                style={footerButton(scaled)}
              >
                {personalCup ? `✓ ${t.option.usePersonalCup}` : t.option.usePersonalCup}
              </button>
            )}
            <button
              type="button"
              onClick={add}
              style={{
                ...footerButton(scaled),
                flex: 2,
                background: "#2563eb",
                color: "#fff",
                border: "none",
              }}
            >
              {t.option.addToCart}
            </button>
          </div>
        </footer>
      </div>
    </div>
  );
}

function footerButton(scaled: (n: number) => number): CSSProperties {
  return {
    flex: 1,
    padding: "18px 12px",
    borderRadius: 16,
    border: "2px solid #cbd5e1",
    background: "#f8fafc",
    fontSize: scaled(20),
    fontWeight: 800,
  };
}
