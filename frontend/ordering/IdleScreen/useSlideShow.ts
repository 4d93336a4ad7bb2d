import { useEffect, useEffectEvent, useRef, useState } from "react";
import type { IdleSlide } from "../idleSlides";
import { slidesSignature } from "../idleSlides";

/**
 * Which slide shows: it advances by itself after each slide's own duration
 * unless paused, a manual step changes the slide but not when the next
 * automatic step comes, a new set of slides starts at the first, and the next
 * slide's picture is loaded ahead (a picture that fails is marked).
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
    many,
    paused,
    failed,
    markFailed,
    togglePause: () => setPaused((p) => !p),
    step: (by: number) => setIndex((i) => (i + by + slides.length) % slides.length),
  };
}
