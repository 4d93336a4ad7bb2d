import type { CSSProperties } from "react";
import { Keypad, type KeypadLook } from "../../keypad/Keypad";
import { PIN_LENGTH } from "../../keypad/usePinEntry";
import { HINT_ERRORS, UPGRADE_PIN_KEYS, type LegacyUpgradeHint } from "../legacyUpgrade";

const retryButton: CSSProperties = {
  width: "100%",
  height: 56,
  borderRadius: 14,
  border: "none",
  background: "#2563eb",
  color: "#fff",
  fontSize: 18,
  fontWeight: 800,
};

const staffGrid: CSSProperties = {
  display: "grid",
  gridTemplateColumns: "1fr 1fr",
  gap: 12,
  margin: "12px 0 24px",
};

/** The brand over the recovery card. */
export function UpgradeBrand() {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 16, marginBottom: 24 }}>
      <div
        aria-hidden="true"
        style={{
          width: 58,
          height: 58,
          borderRadius: 18,
          background: "#2563eb",
          color: "#fff",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          fontSize: 30,
          fontWeight: 900,
          fontStyle: "italic",
        }}
      >
        P
      </div>
      <div>
        <div style={{ fontSize: 24, fontWeight: 900, letterSpacing: 2 }}>PERNAVIK</div>
        <div style={{ fontSize: 14, color: "#2563eb", fontWeight: 700 }}>안전한 단말 연결 전환</div>
      </div>
    </div>
  );
}

/** Why the earlier connection cannot be recovered, with a retry and the way to a new code. */
export function HintUnavailable({
  error,
  onRetry,
  onNewCode,
}: {
  error: string;
  onRetry: () => void;
  onNewCode: () => void;
}) {
  return (
    <div role="alert" style={{ background: "#fff7ed", borderRadius: 20, padding: 24 }}>
      <h2 style={{ fontSize: 22, margin: "0 0 8px", color: "#9a3412" }}>
        기존 연결을 자동 복구할 수 없습니다
      </h2>
      <p style={{ margin: "0 0 16px", color: "#7c2d12" }}>{error || HINT_ERRORS.noHint}</p>
      <button type="button" onClick={onRetry} style={retryButton}>
        복구 정보 다시 확인
      </button>
      <button
        type="button"
        onClick={onNewCode}
        style={{
          marginTop: 12,
          background: "none",
          border: "none",
          textDecoration: "underline",
          color: "#475569",
          fontSize: 16,
        }}
      >
        신규 PNV 연결코드로 연결
      </button>
    </div>
  );
}

/** A numbered step of the recovery. */
export function Step({ number, title, desc }: { number: string; title: string; desc: string }) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
      <span
        style={{
          width: 32,
          height: 32,
          borderRadius: "50%",
          background: "#2563eb",
          color: "#fff",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          fontWeight: 800,
        }}
      >
        {number}
      </span>
      <div>
        <div style={{ fontWeight: 800, fontSize: 18 }}>{title}</div>
        <div style={{ color: "#64748b", fontSize: 14 }}>{desc}</div>
      </div>
    </div>
  );
}

/** The store's owner and managers; the chosen one is pressed. */
export function StaffChoice({
  staff,
  selected,
  disabled,
  onSelect,
}: {
  staff: LegacyUpgradeHint["staff"];
  selected: string | null;
  disabled: boolean;
  onSelect: (id: string) => void;
}) {
  return (
    <div style={staffGrid}>
      {staff.map((s) => (
        <StaffButton
          key={s.id}
          name={s.name}
          role={s.role === "owner" ? "대표자" : "매니저"}
          chosen={s.id === selected}
          disabled={disabled}
          onSelect={() => onSelect(s.id)}
        />
      ))}
    </div>
  );
}

function StaffButton({
  name,
  role,
  chosen,
  disabled,
  onSelect,
}: {
  name: string;
  role: string;
  chosen: boolean;
  disabled: boolean;
  onSelect: () => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      disabled={disabled}
      onClick={onSelect}
      style={{
        display: "flex",
        alignItems: "center",
        gap: 12,
        padding: 14,
        borderRadius: 16,
        border: `2px solid ${chosen ? "#2563eb" : "#e2e8f0"}`,
        background: chosen ? "#eff6ff" : "#fff",
        textAlign: "left",
      }}
    >
      <span
        aria-hidden="true"
        style={{
          width: 44,
          height: 44,
          borderRadius: 10,
          background: "#dbeafe",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          fontWeight: 800,
        }}
      >
        {Array.from(name)[0]}
      </span>
      <span style={{ flex: 1 }}>
        <span style={{ display: "block", fontWeight: 800, fontSize: 18 }}>{name}</span>
        <span style={{ display: "block", color: "#64748b", fontSize: 14 }}>{role}</span>
      </span>
      <span
        aria-hidden="true"
        style={{
          width: 26,
          height: 26,
          borderRadius: "50%",
          border: "2px solid #cbd5e1",
          background: chosen ? "#2563eb" : "#fff",
          color: "#fff",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        {chosen ? "✓" : ""}
      </span>
    </button>
  );
}

const PIN_ROWS = [
  ["1", "2", "3"],
  ["4", "5", "6"],
  ["7", "8", "9"],
  [UPGRADE_PIN_KEYS.clearKey ?? "", "0", UPGRADE_PIN_KEYS.deleteKey],
];

const isDigit = (key: string) => /^[0-9]$/.test(key);

const pinPad = (disabled: boolean): KeypadLook => ({
  pad: {
    display: "grid",
    gridTemplateColumns: "repeat(3, 1fr)",
    gap: 10,
    maxWidth: 420,
    margin: "0 auto",
  },
  key: (key) => ({
    height: 64,
    borderRadius: 14,
    border: "none",
    fontSize: isDigit(key) ? 26 : 18,
    fontWeight: 800,
    background: isDigit(key) ? "#0f172a" : "#e2e8f0",
    color: isDigit(key) ? "#fff" : "#0f172a",
    opacity: disabled ? 0.45 : 1,
  }),
  label: (key) => (key === UPGRADE_PIN_KEYS.deleteKey ? "한 자리 지우기" : key),
});

/** Four dots for the digits typed and the keypad of the PIN. */
export function PinPad({
  length,
  disabled,
  onKey,
}: {
  length: number;
  disabled: boolean;
  onKey: (key: string) => void;
}) {
  return (
    <>
      <div
        role="img"
        aria-label={`PIN ${length}자리 입력됨`}
        style={{ display: "flex", gap: 16, justifyContent: "center", margin: "16px 0" }}
      >
        {Array.from({ length: PIN_LENGTH }, (_, i) => (
          <span
            key={i}
            style={{
              width: 20,
              height: 20,
              borderRadius: "50%",
              border: "2px solid #0f172a",
              background: i < length ? "#0f172a" : "transparent",
            }}
          />
        ))}
      </div>
      <Keypad rows={PIN_ROWS} look={pinPad(disabled)} disabled={disabled} onKey={onKey} />
    </>
  );
}
