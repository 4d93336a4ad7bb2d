import { useEffect, useRef, useState } from "react";
import { useAdminHotspot } from "../shell/adminHotspot";
import { FULL_SCREEN_CENTRED } from "../shell/layout/Dialog";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import { exitKiosk } from "./exitKiosk";
import { StaffPinModal } from "./StaffPinModal";

export interface ClosedScreenProps {
  /** Today's closing; only its time is shown. */
  closing: { closedAt: string } | null;
  /** Empties what is left of an interrupted sale, once when the screen is shown. */
  onShown: () => void;
}

const OWNER_ONLY = ["owner"] as const;

/** The closing time as hours and minutes in the system's locale, or null when unreadable. */
export function formatClosingTime(closedAt: string | null | undefined): string | null {
  if (!closedAt) return null;
  const at = new Date(closedAt);
  if (Number.isNaN(at.getTime())) return null;
  return at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
}

function InfoRow({ label, value }: { label: string; value: string }) {
  return (
    <div style={{ display: "flex", justifyContent: "space-between", gap: 24, padding: "10px 0" }}>
      <span style={{ color: "#94a3b8" }}>{label}</span>
      <strong style={{ color: "#f8fafc" }}>{value}</strong>
    </div>
  );
}

function RoundButton({
  icon,
  label,
  onClick,
}: {
  icon: string;
  label: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      style={{
        minWidth: 200,
        height: 64,
        borderRadius: 18,
        border: "2px solid rgba(255,255,255,0.25)",
        background: "rgba(255,255,255,0.08)",
        color: "#fff",
        fontSize: 22,
        fontWeight: 700,
      }}
    >
      <span aria-hidden="true">{icon}</span> {label}
    </button>
  );
}

export function ClosedScreen({ closing, onShown }: ClosedScreenProps) {
  const { t } = useLanguage();
  const text = t.closing;
  const { connection } = useStoreConnection();
  const [exitOpen, setExitOpen] = useState(false);
  // A touch-only kiosk has no F12: staff reach the popup as on the idle screen.
  const hotspot = useAdminHotspot();
  const onShownRef = useRef(onShown);
  onShownRef.current = onShown;

  useEffect(() => {
    onShownRef.current();
  }, []);

  return (
    <div
      style={{
        ...FULL_SCREEN_CENTRED,
        gap: 20,
        padding: 40,
        background: "linear-gradient(160deg, #0f172a 0%, #1e293b 100%)",
        color: "#fff",
        textAlign: "center",
      }}
    >
      <span
        style={{
          padding: "6px 18px",
          borderRadius: 999,
          background: "#b91c1c",
          fontWeight: 800,
          letterSpacing: 1,
        }}
      >
        {text.badge}
      </span>
      <div aria-hidden="true" style={{ fontSize: 96 }}>
        ☕
      </div>
      <h1 onClick={hotspot} style={{ margin: 0, fontSize: 44 }}>
        {text.title}
      </h1>
      <p style={{ margin: 0, fontSize: 22, color: "#cbd5e1" }}>{text.description}</p>
      <div
        style={{
          width: 520,
          maxWidth: "100%",
          borderRadius: 20,
          padding: "8px 28px",
          background: "rgba(255,255,255,0.06)",
          fontSize: 20,
        }}
      >
        <InfoRow label={text.storeLabel} value={connection?.storeName || text.unavailable} />
        <InfoRow
          label={text.closedAtLabel}
          value={formatClosingTime(closing?.closedAt) ?? text.unavailable}
        />
      </div>
      <p style={{ margin: 0, fontSize: 18, color: "#e2e8f0" }}>{text.notice}</p>
      <p style={{ margin: 0, fontSize: 16, color: "#94a3b8" }}>{text.troubleshootHint}</p>
      <div style={{ display: "flex", gap: 16, marginTop: 12 }}>
        <RoundButton icon="↻" label={text.refreshButton} onClick={() => window.location.reload()} />
        <RoundButton icon="⏻" label={text.exitButton} onClick={() => setExitOpen(true)} />
      </div>
      <StaffPinModal
        open={exitOpen}
        title={text.exitTitle}
        description={text.exitDescription}
        allowedRoles={OWNER_ONLY}
        roleErrorMessage={text.exitOwnerOnly}
        emptyStaffMessage={text.exitNoOwner}
        onClose={() => setExitOpen(false)}
        onSuccess={() => {
          setExitOpen(false);
          void exitKiosk("[ClosedScreen]");
        }}
      />
    </div>
  );
}
