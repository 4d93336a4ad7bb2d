// The idle screen's slides: the store's banners, or three gradients when there
// are none, each with its time on screen and how its picture fills the screen.

import type { BannerSlide, ImageFit } from "./banners";

export interface IdleSlide {
  id: string;
  imageUrl: string;
  videoUrl?: string;
  mediaType: "image" | "video";
  linkUrl: string | null;
  duration: number;
  imageFit: ImageFit | null;
  gradient?: string;
}

export const FAILED_VIDEO_GRADIENT =
  "linear-gradient(135deg, #1e3a5f 0%, #2563eb 40%, #0f172a 100%)";

export const FALLBACK_IDLE_SLIDES: IdleSlide[] = [
  { id: "fallback-1", gradient: FAILED_VIDEO_GRADIENT },
  { id: "fallback-2", gradient: "linear-gradient(135deg, #3b1d4a 0%, #6366f1 40%, #1e1b4b 100%)" },
  { id: "fallback-3", gradient: "linear-gradient(135deg, #064e3b 0%, #059669 40%, #022c22 100%)" },
].map((s) => ({
  ...s,
  imageUrl: "",
  mediaType: "image" as const,
  linkUrl: null,
  duration: 10,
  imageFit: null,
}));

/** The store's seconds per slide: a number from 2 to 60, else 10. */
export function normalizeSlideSeconds(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 2 && value <= 60
    ? value
    : 10;
}

export function buildIdleSlides(banners: BannerSlide[], seconds: number): IdleSlide[] {
  const slides = banners
    .filter((b) => b.placement !== "kiosk_checkout")
    .map<IdleSlide>((b) => ({
      id: b.id,
      imageUrl: b.mediaType === "image" ? b.mediaUrl : "",
      videoUrl: b.mediaType === "video" ? b.mediaUrl : undefined,
      mediaType: b.mediaType,
      linkUrl: b.linkUrl,
      duration: normalizeSlideSeconds(seconds),
      imageFit: b.imageFit,
    }));
  return slides.length > 0 ? slides : FALLBACK_IDLE_SLIDES;
}

/** What decides a restart of the slideshow: the slides' ids, media, fit and times. */
export function slidesSignature(slides: IdleSlide[]): string {
  return JSON.stringify(
    slides.map((s) => [s.id, s.imageUrl, s.videoUrl ?? "", s.imageFit, s.duration]),
  );
}

export function backgroundFor(fit: ImageFit | null): {
  backgroundSize: string;
  backgroundPosition: string;
} {
  switch (fit) {
    case "fill_width":
      return { backgroundSize: "100% auto", backgroundPosition: "center" };
    case "contain_center":
      return { backgroundSize: "contain", backgroundPosition: "center" };
    case "contain_top":
      return { backgroundSize: "contain", backgroundPosition: "center top" };
    default:
      return { backgroundSize: "auto 100%", backgroundPosition: "center" };
  }
}
