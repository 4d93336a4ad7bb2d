import { describe, expect, it } from "vitest";
import type { BannerSlide } from "./banners";
import {
  backgroundFor,
  buildIdleSlides,
  FALLBACK_IDLE_SLIDES,
  normalizeSlideSeconds,
  slidesSignature,
} from "./idleSlides";

const banner = (id: string, extra: Partial<BannerSlide> = {}): BannerSlide => ({
  id,
  title: "",
  mediaType: "image",
  mediaUrl: `/banners/${id}.svg`,
  linkUrl: null,
  position: 0,
  placement: null,
  imageFit: null,
  ...extra,
});

describe("idle slides", () => {
  it.each([
    [2.5, 2.5],
    [1, 10],
    [61, 10],
    [null, 10],
    [60, 60],
  ])("slide seconds %p → %p", (v, s) => {
    expect(normalizeSlideSeconds(v)).toBe(s);
  });

  it("drops checkout banners and falls back to the gradients at 10 s", () => {
    expect(buildIdleSlides([banner("c", { placement: "kiosk_checkout" })], 3)).toBe(
      FALLBACK_IDLE_SLIDES,
    );
    expect(FALLBACK_IDLE_SLIDES.every((s) => s.duration === 10)).toBe(true);
    const slides = buildIdleSlides(
      [banner("a"), banner("v", { mediaType: "video", mediaUrl: "https://x.example/v.mp4" })],
      2.5,
    );
    expect(slides.map((s) => [s.id, s.imageUrl, s.videoUrl, s.duration])).toEqual([
      ["a", "/banners/a.svg", undefined, 2.5],
      ["v", "", "https://x.example/v.mp4", 2.5],
    ]);
  });

  it("changes its signature only when slides change", () => {
    const a = buildIdleSlides([banner("a")], 5);
    expect(slidesSignature(a)).toBe(slidesSignature(buildIdleSlides([banner("a")], 5)));
    expect(slidesSignature(a)).not.toBe(slidesSignature(buildIdleSlides([banner("a")], 6)));
  });

  it.each([
    [null, "auto 100%", "center"],
    ["fill_width", "100% auto", "center"],
    ["contain_top", "contain", "center top"],
  ] as const)("fit %s", (fit, size, pos) => {
    expect(backgroundFor(fit)).toEqual({ backgroundSize: size, backgroundPosition: pos });
  });
});
