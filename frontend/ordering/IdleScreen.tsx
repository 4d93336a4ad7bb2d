import {
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type SyntheticEvent,
} from "react";
import { useNavigate } from "react-router";
import { version as appVersion } from "../package.json";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import { LANGUAGE_CODES, LANGUAGE_LABELS } from "../shell/i18n";
import { useAccessibility } from "../shell/accessibility/AccessibilityProvider";
import { useSpeech } from "../shell/accessibility/SpeechProvider";
import { useAdminHotspot } from "../shell/adminHotspot";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import { useKioskOrder } from "../reconciliation/OrderProvider";
import { AccessibilityToolbar } from "../shell/layout/AccessibilityToolbar";
import { StatusStripSlot } from "../shell/layout/StatusStrip";
import { cssUrl } from "./banners";
import { DiningChoiceDialog, TakeoutNoticeModal, type DiningChoice } from "./DiningDialogs";
import {
  backgroundFor,
  buildIdleSlides,
  FAILED_VIDEO_GRADIENT,
  slidesSignature,
  type IdleSlide,
} from "./idleSlides";
import { useDisplayBanners } from "./useDisplayBanners";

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
  const signature = slidesSignature(slides);
  const [index, setIndex] = useState(0);
  const [failed, setFailed] = useState<Set<string>>(() => new Set());
  const [paused, setPaused] = useState(false);
  const [diningOpen, setDiningOpen] = useState(false);
  const [noticeOpen, setNoticeOpen] = useState(false);
  const many = slides.length > 1;
  const current = Math.min(index, slides.length - 1);

  // Once per visit: a new customer starts in Korean without a dining choice.
  useEffect(() => {
    resetLang();
    resetDiningOption();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => setIndex(0), [signature]);

  // The automatic advance keeps its own clock: a manual step changes the slide
  // but not when the next automatic step comes.
  const shown = useRef(current);
  shown.current = current;
  useEffect(() => {
    if (paused || !many) return;
    let timer: ReturnType<typeof setTimeout>;
    const schedule = () => {
      timer = setTimeout(
        () => {
          setIndex((i) => (i + 1) % slides.length);
          shown.current = (shown.current + 1) % slides.length;
          schedule();
        },
        (slides[shown.current]?.duration || 10) * 1000,
      );
    };
    schedule();
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [paused, many, signature]);

  useEffect(() => {
    const next = slides[(current + 1) % slides.length];
    if (next?.imageUrl) {
      const img = new Image();
      img.onerror = () => setFailed((f) => new Set(f).add(next.id));
      img.src = next.imageUrl;
    }
  }, [current, signature, slides]);

  useEffect(() => {
    if (voiceOn)
      speak(`${t.idle.message.replace(/\n/g, " ")}. ${t.idle.ctaMain}`, { interrupt: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [lang, voiceOn]);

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
  const step = (by: number) => setIndex((i) => (i + by + slides.length) % slides.length);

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
          current={i === current}
          failed={failed.has(s.id)}
          onFail={() => setFailed((f) => new Set(f).add(s.id))}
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
        <>
          <div style={{ position: "absolute", top: 140, left: 0, right: 0, textAlign: "center" }}>
            <div style={{ width: 128, height: 128, margin: "0 auto" }} />
            <h1
              onClick={hotspot}
              style={{
                margin: 0,
                fontSize: scaled(88),
                fontWeight: 900,
                textTransform: "uppercase",
                fontStyle: "italic",
              }}
            >
              Pernavik
            </h1>
            <div
              style={{ fontSize: scaled(20), textTransform: "uppercase", letterSpacing: "0.3em" }}
            >
              {t.idle.tagline}
            </div>
          </div>
          <div
            style={{
              position: "absolute",
              bottom: 320,
              left: 0,
              right: 0,
              display: "flex",
              flexDirection: "column",
              alignItems: "center",
              gap: 48,
            }}
          >
            <p
              style={{
                fontSize: scaled(52),
                fontWeight: 800,
                textAlign: "center",
                whiteSpace: "pre-line",
                margin: 0,
              }}
            >
              {t.idle.message}
            </p>
            <button
              type="button"
              onClick={start}
              className="idle-cta"
              style={{
                width: 320,
                height: 320,
                borderRadius: "50%",
                border: "none",
                background: "rgba(255,255,255,0.92)",
                color: "#1e293b",
                display: "flex",
                flexDirection: "column",
                alignItems: "center",
                justifyContent: "center",
                animation: "pulse 2s infinite",
              }}
            >
              {/* Large text grows these words only as far as the 320 px circle holds them. */}
              <span style={{ fontSize: Math.min(scaled(20), 28), lineHeight: 1.2 }}>
                {t.idle.ctaSub}
              </span>
              <span
                style={{ fontSize: Math.min(scaled(56), 68), fontWeight: 900, lineHeight: 1.2 }}
              >
                {t.idle.ctaMain}
              </span>
              <span
                style={{ fontSize: 48, lineHeight: 1.2, animation: "bounce 1.2s infinite" }}
                aria-hidden="true"
              >
                👆
              </span>
            </button>
          </div>
        </>
      ) : (
        <>
          <p
            style={{
              position: "absolute",
              top: "50%",
              left: 0,
              right: 0,
              textAlign: "center",
              fontSize: scaled(34),
              fontWeight: 800,
              pointerEvents: "none",
              animation: "pulse 3.2s infinite",
            }}
          >
            {t.idle.touchHint}
          </p>
          <div
            aria-hidden="true"
            data-testid="staff-corner"
            onClick={(e) => {
              keep(e);
              hotspot();
            }}
            style={{ position: "absolute", top: 0, left: 0, width: 96, height: 96 }}
          />
        </>
      )}

      {many && (
        <div
          role="group"
          aria-label="화면 전환 제어"
          onClick={keep}
          style={{
            position: "absolute",
            bottom: 120,
            right: 12,
            display: "flex",
            alignItems: "center",
            gap: 8,
            padding: "8px 14px",
            borderRadius: 999,
            background: "rgba(15,23,42,0.55)",
          }}
        >
          <button
            type="button"
            aria-label={t.idle.slidePrev}
            onClick={() => step(-1)}
            style={controlButton}
          >
            ◀
          </button>
          <button
            type="button"
            aria-label={paused ? t.idle.slidePlay : t.idle.slidePause}
            aria-pressed={paused}
            onClick={() => setPaused((p) => !p)}
            style={controlButton}
          >
            {paused ? "▶" : "❚❚"}
          </button>
          <button
            type="button"
            aria-label={t.idle.slideNext}
            onClick={() => step(1)}
            style={controlButton}
          >
            ▶
          </button>
          <span
            aria-live="polite"
            data-testid="slide-counter"
            style={{ fontSize: 16, minWidth: 48, textAlign: "center" }}
          >
            {current + 1} / {slides.length}
          </span>
        </div>
      )}

      <div
        onClick={keep}
        style={{
          position: "absolute",
          top: 40,
          left: 0,
          right: 0,
          display: "flex",
          justifyContent: "center",
          gap: 10,
        }}
      >
        {LANGUAGE_CODES.map((code) => (
          <button
            key={code}
            type="button"
            aria-pressed={code === lang}
            onClick={() => setLang(code)}
            style={{
              padding: "10px 22px",
              borderRadius: 999,
              border: "none",
              background: code === lang ? "#2563eb" : "rgba(255,255,255,0.85)",
              color: code === lang ? "#fff" : "#1e293b",
              fontSize: scaled(18),
              fontWeight: 700,
            }}
          >
            {LANGUAGE_LABELS[code]}
          </button>
        ))}
      </div>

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

const controlButton: CSSProperties = {
  width: 48,
  height: 48,
  borderRadius: 24,
  border: "none",
  background: "rgba(255,255,255,0.2)",
  color: "#fff",
  fontSize: 18,
};

function Slide({
  slide,
  current,
  failed,
  onFail,
}: {
  slide: IdleSlide;
  current: boolean;
  failed: boolean;
  onFail: () => void;
}) {
  const videoRef = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const v = videoRef.current;
    if (!v) return;
    if (current) {
      v.currentTime = 0;
      void v.play?.()?.catch?.(() => undefined);
    } else {
      v.pause?.();
    }
  }, [current]);
  const base: CSSProperties = {
    position: "absolute",
    inset: 0,
    opacity: current ? 1 : 0,
    transition: "opacity 1.5s ease-in-out",
  };
  if (slide.mediaType === "video" && slide.videoUrl && !failed) {
    return (
      <video
        ref={videoRef}
        data-testid={`slide-${slide.id}`}
        src={slide.videoUrl}
        muted
        playsInline
        loop
        preload="metadata"
        onError={onFail}
        style={{ ...base, width: "100%", height: "100%", objectFit: "cover" }}
      />
    );
  }
  let background: CSSProperties;
  if (slide.mediaType === "video") background = { background: FAILED_VIDEO_GRADIENT };
  else if (slide.gradient) background = { background: slide.gradient };
  else if (slide.imageUrl && !failed)
    background = {
      backgroundImage: cssUrl(slide.imageUrl),
      backgroundRepeat: "no-repeat",
      ...backgroundFor(slide.imageFit),
    };
  else background = { background: "#0f172a" };
  return (
    <div data-testid={`slide-${slide.id}`} aria-hidden="true" style={{ ...base, ...background }} />
  );
}
