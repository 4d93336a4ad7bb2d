// The store's checkout banners below the panels: pictures change every 5 s,
// a video plays through, and a banner that fails to load is dropped for this visit.

import { useEffect, useState } from "react";
import { useScreenScaled } from "../../shell/screenFit";
import type { CheckoutBannerSlide } from "../checkoutTypes";

export const BANNER_IMAGE_MS = 5_000;
const LABEL = "광고 배너";

export function CheckoutBanner({ banners }: { banners: CheckoutBannerSlide[] }) {
  const scaled = useScreenScaled();
  const [failed, setFailed] = useState<ReadonlySet<string>>(new Set());
  const [index, setIndex] = useState(0);
  const shown = banners.filter((b) => !failed.has(b.id));
  const current = shown.length > 0 ? shown[index % shown.length] : null;
  const advance = () => setIndex((i) => i + 1);

  useEffect(() => {
    if (!current || current.mediaType === "video" || shown.length < 2) return;
    const timer = setTimeout(advance, BANNER_IMAGE_MS);
    return () => clearTimeout(timer);
  }, [current, shown.length]);

  if (!current) return null;
  const drop = () => setFailed((f) => new Set([...f, current.id]));
  return (
    <section
      aria-label={LABEL}
      style={{
        width: "100%",
        aspectRatio: "16 / 9",
        maxHeight: scaled ? 300 : undefined,
        background: "#000",
        flexShrink: 0,
        overflow: "hidden",
      }}
    >
      {current.mediaType === "video" ? (
        <video
          key={current.id}
          src={current.mediaUrl}
          autoPlay
          muted
          playsInline
          onEnded={advance}
          onError={drop}
          style={{ width: "100%", height: "100%", objectFit: "cover" }}
        />
      ) : (
        <img
          key={current.id}
          src={current.mediaUrl}
          alt={LABEL}
          onError={drop}
          style={{ width: "100%", height: "100%", objectFit: "cover" }}
        />
      )}
    </section>
  );
}
