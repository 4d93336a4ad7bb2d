import type { CSSProperties, SyntheticEvent } from "react";

const controlsBar: CSSProperties = {
  position: "absolute",
  bottom: 120,
  right: 12,
  display: "flex",
  alignItems: "center",
  gap: 8,
  padding: "8px 14px",
  borderRadius: 999,
  background: "rgba(15,23,42,0.55)",
};

/** Previous, pause or play, and next, with "slide / slides", when there is more than one slide. */
export function SlideControls({
  current,
  count,
  paused,
  text,
  keep,
  onStep,
  onPause,
}: {
  current: number;
  count: number;
  paused: boolean;
  text: { slidePrev: string; slideNext: string; slidePlay: string; slidePause: string };
  /** Keeps a touch on the controls from reaching the screen behind. */
  keep: (e: SyntheticEvent) => void;
  onStep: (by: number) => void;
  onPause: () => void;
}) {
  return (
    <div role="group" aria-label="화면 전환 제어" onClick={keep} style={controlsBar}>
      <button
        type="button"
        aria-label={text.slidePrev}
        onClick={() => onStep(-1)}
        style={controlButton}
      >
        ◀
      </button>
      <button
        type="button"
        aria-label={paused ? text.slidePlay : text.slidePause}
        aria-pressed={paused}
        onClick={onPause}
        style={controlButton}
      >
        {paused ? "▶" : "❚❚"}
      </button>
      <button
        type="button"
        aria-label={text.slideNext}
        onClick={() => onStep(1)}
        style={controlButton}
      >
        ▶
      </button>
      <span
        aria-live="polite"
        data-testid="slide-counter"
        style={{ fontSize: 16, minWidth: 48, textAlign: "center" }}
      >
        {current + 1} / {count}
      </span>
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
