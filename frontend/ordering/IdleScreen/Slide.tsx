import { useEffect, useRef, type CSSProperties } from "react";
import { cssUrl } from "../banners";
import { backgroundFor, FAILED_VIDEO_GRADIENT, type IdleSlide } from "../idleSlides";

/** One slide of the idle screen: a video that plays while it is shown, else a picture or a colour. */
export function Slide({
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
