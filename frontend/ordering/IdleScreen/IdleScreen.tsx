import { useEffect, useEffectEvent, useMemo, useState, type SyntheticEvent } from "react";
import { useNavigate } from "react-router";
import { version as appVersion } from "../../package.json";
import { useLanguage } from "../../shell/i18n/LanguageProvider";
import { useAccessibility } from "../../shell/accessibility/AccessibilityProvider";
import { useSpeech } from "../../shell/accessibility/SpeechProvider";
import { useAdminHotspot } from "../../shell/adminHotspot";
import { useStoreConnection } from "../../shell/storeConnection/StoreConnectionProvider";
import { useKioskOrder } from "../../reconciliation/OrderProvider";
import { AccessibilityToolbar } from "../../shell/layout/AccessibilityToolbar";
import { StatusStripSlot } from "../../shell/layout/StatusStrip";
import { useOnEntry } from "../../shared/useOnEntry";
import { DiningChoiceDialog, TakeoutNoticeModal, type DiningChoice } from "../DiningDialogs";
import { buildIdleSlides } from "../idleSlides";
import { useDisplayBanners } from "../useDisplayBanners";
import { IdleWelcome, SlidesOnlyHint } from "./IdleWelcome";
import { LanguageButtons } from "./LanguageButtons";
import { Slide } from "./Slide";
import { SlideControls } from "./SlideControls";
import { useSlideShow } from "./useSlideShow";

export function IdleScreen() {
  const navigate = useNavigate();
  const { lang, t, setLang, resetLang } = useLanguage();
  const { scaled } = useAccessibility();
  const { enabled: voiceOn, speak, stop } = useSpeech();
  const hotspot = useAdminHotspot();
  const { resolvedStoreId, kioskIdleSlidesOnly, kioskIdleSlideSeconds, orderMode } =
    useStoreConnection();
  const { setDiningOption, resetDiningOption } = useKioskOrder();
  const { banners } = useDisplayBanners(resolvedStoreId);

  const slides = useMemo(
    () => buildIdleSlides(banners, kioskIdleSlideSeconds),
    [banners, kioskIdleSlideSeconds],
  );
  const show = useSlideShow(slides);
  const [diningOpen, setDiningOpen] = useState(false);
  const [noticeOpen, setNoticeOpen] = useState(false);

  // A new customer starts in Korean without a dining choice.
  useOnEntry(() => {
    resetLang();
    resetDiningOption();
  });

  const greet = useEffectEvent(() => {
    if (voiceOn)
      speak(`${t.idle.message.replace(/\n/g, " ")}. ${t.idle.ctaMain}`, { interrupt: true });
  });
  useEffect(() => greet(), [lang, voiceOn]);

  const start = () => {
    stop();
    if (orderMode === "takeout_only") {
      setDiningOption("takeout");
      navigate("/menu");
    } else if (orderMode === "ask_first") {
      setDiningOpen(true);
    } else {
      setDiningOption(null);
      navigate("/menu");
    }
  };

  const onDining = (choice: DiningChoice) => {
    setDiningOption(choice);
    setDiningOpen(false);
    if (choice === "takeout") setNoticeOpen(true);
    else navigate("/menu");
  };

  const keep = (e: SyntheticEvent) => e.stopPropagation();

  return (
    <div
      data-testid="idle-screen"
      onClick={kioskIdleSlidesOnly ? start : undefined}
      style={{
        position: "fixed",
        inset: 0,
        overflow: "hidden",
        background: "#0f172a",
        color: "#fff",
      }}
    >
      <StatusStripSlot />
      {slides.map((s, i) => (
        <Slide
          key={s.id}
          slide={s}
          current={i === show.current}
          failed={show.failed.has(s.id)}
          onFail={() => show.markFailed(s.id)}
        />
      ))}
      <div
        aria-hidden="true"
        style={{
          position: "absolute",
          inset: 0,
          background: kioskIdleSlidesOnly
            ? "transparent"
            : "linear-gradient(rgba(0,0,0,0.3), rgba(0,0,0,0.1), rgba(0,0,0,0.6))",
        }}
      />

      {!kioskIdleSlidesOnly ? (
        <IdleWelcome text={t.idle} scaled={scaled} onBrandTap={hotspot} onStart={start} />
      ) : (
        <SlidesOnlyHint
          hint={t.idle.touchHint}
          scaled={scaled}
          onStaffCorner={(e) => {
            keep(e);
            hotspot();
          }}
        />
      )}

      {show.many && (
        <SlideControls
          current={show.current}
          count={slides.length}
          paused={show.paused}
          text={t.idle}
          keep={keep}
          onStep={show.step}
          onPause={show.togglePause}
        />
      )}

      <LanguageButtons lang={lang} scaled={scaled} keep={keep} onChoose={setLang} />

      <div onClick={keep} style={{ position: "absolute", left: 0, right: 0, bottom: 0 }}>
        <AccessibilityToolbar variant="light" />
      </div>

      <span
        style={{
          position: "absolute",
          right: 12,
          bottom: 6,
          fontSize: 11,
          opacity: 0.7,
          pointerEvents: "none",
        }}
      >
        v{appVersion}
      </span>

      <div onClick={keep}>
        <DiningChoiceDialog
          open={diningOpen}
          onSelect={onDining}
          onCancel={() => setDiningOpen(false)}
        />
        <TakeoutNoticeModal
          open={noticeOpen}
          onClose={() => {
            setNoticeOpen(false);
            navigate("/menu");
          }}
        />
      </div>
    </div>
  );
}
