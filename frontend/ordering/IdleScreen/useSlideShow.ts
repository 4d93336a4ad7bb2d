import { useEffect, useEffectEvent, useRef, useState } from "react";
import type { IdleSlide } from "../idleSlides";
import { mountedSlideIds, SLIDE_FADE_MS, slidesSignature } from "../idleSlides";

/**
 * Which slide shows: it advances by itself after each slide's own duration
 * unless paused, a manual step changes the slide but not when the next
 * automatic step comes, a new set of slides starts at the first, and the next
 * slide's picture is loaded ahead (a picture that fails is marked). Only the shown
 * slide, the next and the one fading out are kept mounted.
 */
export function useSlideShow(slides: IdleSlide[]) {
  const signature = slidesSignature(slides);
  const [index, setIndex] = useState(0);
  const [failed, setFailed] = useState<Set<string>>(() => new Set());
  const [paused, setPaused] = useState(false);
  const many = slides.length > 1;
  const current = Math.min(index, slides.length - 1);

  useEffect(() => setIndex(0), [signature]);

  const shown = useRef(current);
  shown.current = current;
  const delay = useEffectEvent(() => (slides[shown.current]?.duration || 10) * 1000);
  const advance = useEffectEvent(() => {
    setIndex((i) => (i + 1) % slides.length);
    shown.current = (shown.current + 1) % slides.length;
  });
  useEffect(() => {
    if (paused || !many) return;
    let timer: ReturnType<typeof setTimeout>;
    const schedule = () => {
      timer = setTimeout(() => {
        advance();
        schedule();
      }, delay());
    };
    schedule();
    return () => clearTimeout(timer);
  }, [paused, many, signature]);

  // The slide that was shown stays until its fade-out ends. Taken while rendering, so that the
  // slide is never dropped for one render between the step and an effect.
  const currentId = slides[current]?.id ?? null;
  const [fade, setFade] = useState<{ from: string | null; to: string | null }>({
    from: null,
    to: currentId,
  });
  if (fade.to !== currentId) setFade({ from: fade.to, to: currentId });
  useEffect(() => {
    if (fade.from === null) return;
    const timer = setTimeout(() => setFade((f) => ({ from: null, to: f.to })), SLIDE_FADE_MS);
    return () => clearTimeout(timer);
  }, [fade]);
  // A slide mounted once the show has begun (a step back to a dropped one) fades in; the
  // first one is there at once.
  const [begun, setBegun] = useState(false);
  useEffect(() => setBegun(true), []);

  const markFailed = (id: string) => setFailed((f) => new Set(f).add(id));
  useEffect(() => {
    const next = slides[(current + 1) % slides.length];
    if (next?.imageUrl) {
      const img = new Image();
      img.onerror = () => setFailed((f) => new Set(f).add(next.id));
      img.src = next.imageUrl;
    }
  }, [current, signature, slides]);

  return {
    current,
    mounted: mountedSlideIds(slides, current, fade.from),
    fadeInOnMount: begun,
    many,
    paused,
    failed,
    markFailed,
    togglePause: () => setPaused((p) => !p),
    step: (by: number) => setIndex((i) => (i + by + slides.length) % slides.length),
  };
}
