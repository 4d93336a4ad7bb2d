// The dialog's pictures, drawn and animated by SVG alone (no style sheet).

export function PhoneScanPicture() {
  return (
    <svg width="96" height="132" viewBox="0 0 96 132" aria-hidden="true">
      <rect x="14" y="4" width="68" height="124" rx="12" fill="#111827" />
      <rect x="20" y="16" width="56" height="96" rx="4" fill="#f9fafb" />
      {[28, 34, 38, 46, 50, 56, 62, 66].map((x) => (
        <rect key={x} x={x} y="44" width={x % 4 === 0 ? 3 : 2} height="40" fill="#374151" />
      ))}
      <rect x="22" y="40" width="52" height="3" fill="#22c55e">
        <animate attributeName="y" values="22;104;22" dur="1.8s" repeatCount="indefinite" />
      </rect>
    </svg>
  );
}

export function PhoneTapPicture() {
  return (
    <svg width="120" height="120" viewBox="0 0 120 120" aria-hidden="true">
      <rect x="20" y="40" width="60" height="70" rx="8" fill="#e5e7eb" stroke="#9ca3af" />
      <rect
        x="44"
        y="8"
        width="44"
        height="78"
        rx="8"
        fill="#111827"
        transform="rotate(18 66 47)"
      />
      {[14, 22, 30].map((r) => (
        <path
          key={r}
          d={`M ${92 + r * 0.3} ${30 - r} a ${r} ${r} 0 0 1 0 ${r * 2}`}
          fill="none"
          stroke="#2563eb"
          strokeWidth="3"
        >
          <animate
            attributeName="opacity"
            values="0.2;1;0.2"
            dur="1.2s"
            begin={`${r / 40}s`}
            repeatCount="indefinite"
          />
        </path>
      ))}
    </svg>
  );
}

export function ProgressBar() {
  return (
    <svg width="100%" height="6" viewBox="0 0 100 6" preserveAspectRatio="none" aria-hidden="true">
      <rect width="100" height="6" rx="3" fill="#e5e7eb" />
      <rect width="30" height="6" rx="3" fill="#2563eb">
        <animate attributeName="x" values="-30;100" dur="1.4s" repeatCount="indefinite" />
      </rect>
    </svg>
  );
}

export function ResultMark({ ok }: { ok: boolean }) {
  return (
    <svg width="88" height="88" viewBox="0 0 88 88" aria-hidden="true">
      <circle cx="44" cy="44" r="40" fill={ok ? "#dcfce7" : "#fee2e2"} />
      <path
        d={ok ? "M26 45 l12 12 l24 -26" : "M30 30 L58 58 M58 30 L30 58"}
        fill="none"
        stroke={ok ? "#16a34a" : "#dc2626"}
        strokeWidth="7"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
