import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { cssUrl } from "../banners";
import { backgroundFor, FAILED_VIDEO_GRADIENT, SLIDE_FADE_MS, type IdleSlide } from "../idleSlides";

/**
 * One slide of the idle screen: a video that plays while it is shown, else a picture or a colour.
 * With fadeIn, a slide mounted as the shown one is first drawn transparent and fades in.
 */
export function Slide({
  slide,
  current,
  failed,
  fadeIn = false,
  onFail,
}: {
  slide: IdleSlide;
  current: boolean;
  failed: boolean;
  fadeIn?: boolean;
  onFail: () => void;
}) {
  const videoRef = useRef<HTMLVideoElement>(null);
  const elementRef = useRef<HTMLElement | null>(null);
  const [appeared, setAppeared] = useState(!fadeIn);
  useLayoutEffect(() => {
    if (appeared) return;
    // Reading the layout makes the engine take the transparent style first, so the change
    // to opaque that follows runs as a transition.
    elementRef.current?.getBoundingClientRect();
    setAppeared(true);
  }, [appeared]);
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
    opacity: current && appeared ? 1 : 0,
    transition: `opacity ${SLIDE_FADE_MS}ms ease-in-out`,
  };
  if (slide.mediaType === "video" && slide.videoUrl && !failed) {
    return (
      <video
        ref={(v) => {
          videoRef.current = v;
          elementRef.current = v;
        }}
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
    <div
      ref={(d) => {
        elementRef.current = d;
      }}
      data-testid={`slide-${slide.id}`}
      aria-hidden="true"
      style={{ ...base, ...background }}
    />
  );
}
