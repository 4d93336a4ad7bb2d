import type { MouseEvent } from "react";

/** The brand, the greeting and the round call to order, over the slides. */
export function IdleWelcome({
  text,
  scaled,
  onBrandTap,
  onStart,
}: {
  text: { tagline: string; message: string; ctaSub: string; ctaMain: string };
  scaled: (n: number) => number;
  onBrandTap: () => void;
  onStart: () => void;
}) {
  return (
    <>
      <div style={{ position: "absolute", top: 140, left: 0, right: 0, textAlign: "center" }}>
        <div style={{ width: 128, height: 128, margin: "0 auto" }} />
        <h1
          onClick={onBrandTap}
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
        <div style={{ fontSize: scaled(20), textTransform: "uppercase", letterSpacing: "0.3em" }}>
          {text.tagline}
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
          {text.message}
        </p>
        <button
          type="button"
          onClick={onStart}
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
          <span style={{ fontSize: Math.min(scaled(20), 28), lineHeight: 1.2 }}>{text.ctaSub}</span>
          <span style={{ fontSize: Math.min(scaled(56), 68), fontWeight: 900, lineHeight: 1.2 }}>
            {text.ctaMain}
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
  );
}

/** With the slides alone: a hint that a touch anywhere starts, and the staff's corner. */
export function SlidesOnlyHint({
  hint,
  scaled,
  onStaffCorner,
}: {
  hint: string;
  scaled: (n: number) => number;
  onStaffCorner: (e: MouseEvent) => void;
}) {
  return (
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
        {hint}
      </p>
      <div
        aria-hidden="true"
        data-testid="staff-corner"
        onClick={onStaffCorner}
        style={{ position: "absolute", top: 0, left: 0, width: 96, height: 96 }}
      />
    </>
  );
}
