import { useEffect, useEffectEvent, useMemo, useRef, useState, type CSSProperties } from "react";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import type { NewCartItem } from "../cartStore";
import {
  getLocalizedText,
  type KioskMenuItem,
  type KioskMenuOptionChoice,
  type KioskMenuOptionGroup,
} from "../menuRecords";
import {
  activeGroups,
  buildCartLine,
  initialDialogState,
  optionPrice,
  personalCupChoice,
  pictureFor,
  shownGroups,
  touchChoice,
  type DialogState,
  WARN_LINE_REFUSED,
} from "../optionRules";
import { usePagedMenuMode } from "../../shared/menuDisplayModes";
import { useScrollArrows } from "../useScrollArrows";
import { OptionFooter } from "./OptionFooter";
import { OptionGroupSection } from "./OptionGroupSection";
import { OptionHeader } from "./OptionHeader";
import { OptionList } from "./OptionList";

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

const backdrop: CSSProperties = {
  position: "fixed",
  inset: 0,
  zIndex: 250,
  background: "rgba(0,0,0,0.6)",
  backdropFilter: "blur(4px)",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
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

  const active = useMemo(() => activeGroups(menu, state.temperature), [menu, state.temperature]);
  const { main, extra } = useMemo(() => shownGroups(active), [active]);
  const shown = extraView ? extra : main;
  const cup = personalCupChoice(menu);
  const hasCupGroup = menu.optionGroups.some((g) => g.name === "개인컵");
  const total = (menu.price + optionPrice(menu, state, personalCup)) * qty;

  const listRef = useRef<HTMLDivElement>(null);
  const arrows = useScrollArrows(listRef, { holdStep: 13, pageRatio: 0.7 });
  const shownKey = shown.map((g) => g.id).join("|");
  const toTop = useEffectEvent(() => {
    listRef.current?.scrollTo?.({ top: 0 });
    arrows.remeasure();
  });
  useEffect(() => toTop(), [extraView, paged, shownKey]);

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
    <div role="presentation" onClick={onClose} style={backdrop}>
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
        <OptionHeader
          picture={pictureFor(menu, state.temperature)}
          name={name}
          description={description}
          band={size.band}
          scaled={scaled}
          onClose={onClose}
        />

        <OptionList
          listRef={listRef}
          arrows={arrows}
          paged={paged}
          empty={main.length === 0 && extra.length === 0 ? t.option.noOptions : null}
          warning={state.warning}
          scaled={scaled}
        >
          {shown.map((group) => (
            <OptionGroupSection
              key={group.id}
              group={group}
              chosen={state.selections[group.id] ?? []}
              lang={lang}
              text={{
                required: t.option.required,
                soldOut: t.menu.soldOut,
                pricePlus: t.option.pricePlus,
              }}
              choiceSize={size.choice}
              scaled={scaled}
              onTouch={(choice) => touch(group, choice)}
            />
          ))}
        </OptionList>

        <OptionFooter
          qty={qty}
          total={t.menu.currency(total)}
          qtySize={size.qty}
          text={t.option}
          extraView={extra.length > 0 ? extraView : null}
          personalCup={hasCupGroup ? { on: personalCup, available: cup !== null } : null}
          scaled={scaled}
          onQty={setQty}
          onExtraView={() => setExtraView((v) => !v)}
          onPersonalCup={() => setPersonalCup((v) => !v)}
          onAdd={add}
        />
      </div>
    </div>
  );
}
