import { useRef, type CSSProperties } from "react";
import { useLocation, useNavigate } from "react-router";
import { useAccessibility } from "../accessibility/AccessibilityProvider";
import { useSpeech } from "../accessibility/SpeechProvider";
import { useClickSound } from "../accessibility/useClickSound";
import { supabase, type BackendClient } from "../backendClient";
import { useLanguage } from "../i18n/LanguageProvider";
import { getLanBus } from "../lanBus";
import { useCustomerCart } from "./customerCart";
import { StaffCallDialog, useStaffCall, type LanStaffCallSender } from "./StaffCall";
import { useCentreFit } from "./toolbarFit";

export type { LanStaffCallSender } from "./StaffCall";

export type ToolbarVariant = "dark" | "light";
const VARIANTS: Record<
  ToolbarVariant,
  {
    strip: string;
    stripBorder: string;
    button: string;
    buttonBorder: string;
    pressed: string;
    backdrop?: string;
  }
> = {
  dark: {
    strip: "#0f172a",
    stripBorder: "#1e293b",
    button: "rgba(255,255,255,0.08)",
    buttonBorder: "rgba(255,255,255,0.18)",
    pressed: "#16a34a",
  },
  light: {
    strip: "rgba(15, 23, 42, 0.78)",
    stripBorder: "rgba(255,255,255,0.18)",
    button: "rgba(255,255,255,0.12)",
    buttonBorder: "rgba(255,255,255,0.28)",
    pressed: "#22c55e",
    backdrop: "blur(8px)",
  },
};

const sendOnPosBus: LanStaffCallSender = (payload) => getLanBus().send("staff_call", payload);

export interface AccessibilityToolbarProps {
  variant?: ToolbarVariant;
  client?: BackendClient;
  sendLan?: LanStaffCallSender;
}

export function AccessibilityToolbar({
  variant = "dark",
  client = supabase,
  sendLan = sendOnPosBus,
}: AccessibilityToolbarProps) {
  const { t } = useLanguage();
  const a11y = useAccessibility();
  const speech = useSpeech();
  const sound = useClickSound();
  const cart = useCustomerCart();
  const navigate = useNavigate();
  const { pathname } = useLocation();

  const { dialog, callStaff, closeDialog } = useStaffCall(client, sendLan);
  const text = t.accessibility;
  const voiceLabel = speech.enabled ? text.voiceOff : text.voiceOn;
  const centre = useRef<HTMLDivElement>(null);
  const fit = useCentreFit(
    centre,
    [pathname !== "/", voiceLabel, text.voiceReplay, text.seniorMode, text.highContrast].join("|"),
  );

  if (!a11y.isPanelEnabled) return null;

  const v = VARIANTS[variant];
  const button = (pressed: boolean, dimmed = false): CSSProperties => ({
    minWidth: 130,
    minHeight: 80,
    borderRadius: 14,
    border: `2px solid ${pressed ? v.pressed : v.buttonBorder}`,
    background: pressed ? v.pressed : v.button,
    color: "#fff",
    fontSize: 22,
    fontWeight: 800,
    whiteSpace: "nowrap",
    padding: "8px 14px",
    lineHeight: 1.1,
    opacity: dimmed ? 0.4 : 1,
    cursor: dimmed ? "not-allowed" : "pointer",
  });
  // The centre group's buttons give room as the strip needs it.
  const centreButton = (pressed: boolean, dimmed = false): CSSProperties => ({
    ...button(pressed, dimmed),
    padding: `8px ${fit.padX}px`,
    whiteSpace: fit.wrap ? "normal" : "nowrap",
    // Whole labels keep their width, so that the group's overflow shows; only a
    // label that may break gives width.
    flexShrink: fit.wrap ? 1 : 0,
  });
  const voiceDisabled = !speech.isSupported;
  const replayDisabled = !speech.isSupported || !speech.enabled;

  // Voice, large text and high contrast report their state; replay has none.
  const centreButtons = [
    {
      key: "voice",
      label: voiceLabel,
      pressed: speech.enabled,
      disabled: voiceDisabled,
      act: speech.toggleEnabled,
    },
    {
      key: "replay",
      label: text.voiceReplay,
      pressed: undefined,
      disabled: replayDisabled,
      act: speech.replay,
    },
    {
      key: "large",
      label: text.seniorMode,
      pressed: a11y.isSeniorMode,
      disabled: false,
      act: a11y.toggleSeniorMode,
    },
    {
      key: "contrast",
      label: text.highContrast,
      pressed: a11y.isHighContrast,
      disabled: false,
      act: a11y.toggleHighContrast,
    },
  ];

  const goHome = () => {
    sound.click();
    speech.stop();
    cart?.clear();
    navigate("/");
  };

  return (
    <>
      <div
        role="toolbar"
        aria-label={text.panelTitle}
        style={{
          width: "100%",
          boxSizing: "border-box",
          display: "flex",
          alignItems: "center",
          justifyContent: "space-between",
          gap: 12,
          padding: "10px 24px",
          background: v.strip,
          borderTop: `1px solid ${v.stripBorder}`,
          backdropFilter: v.backdrop,
          WebkitBackdropFilter: v.backdrop,
        }}
      >
        <div style={{ display: "flex", gap: 12, minWidth: 88, flex: "none" }}>
          {pathname !== "/" && (
            <button type="button" onClick={goHome} style={{ ...button(false), minWidth: 88 }}>
              {t.layout.home}
            </button>
          )}
        </div>
        <div ref={centre} style={{ display: "flex", flex: "1 1 auto", minWidth: 0 }}>
          {/* Auto margins centre the group and let an overflow show on one side only. */}
          <div style={{ display: "flex", gap: fit.gap, margin: "0 auto", minWidth: 0 }}>
            {centreButtons.map((b) => (
              <button
                key={b.key}
                type="button"
                aria-pressed={b.pressed}
                disabled={b.disabled}
                onClick={() => {
                  sound.click();
                  b.act();
                }}
                style={centreButton(b.pressed === true, b.disabled)}
              >
                {b.label}
              </button>
            ))}
          </div>
        </div>
        <div style={{ display: "flex", gap: 12, flex: "none" }}>
          <button
            type="button"
            disabled={dialog === "sending"}
            onClick={() => void callStaff()}
            style={button(false, dialog === "sending")}
          >
            {text.staffCall}
          </button>
        </div>
      </div>
      {dialog !== "idle" && (
        <StaffCallDialog
          state={dialog}
          text={text}
          onClose={closeDialog}
          onRetry={() => void callStaff()}
        />
      )}
    </>
  );
}
