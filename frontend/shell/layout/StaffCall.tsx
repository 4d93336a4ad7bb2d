// The staff call: one call at a time, its outcome in a dialog over the whole page.
// The accessibility toolbar offers it, and so does the plain screen shown when a
// screen cannot be drawn at all.

import { useCallback, useEffect, useRef, useState } from "react";
import { useSpeech } from "../accessibility/SpeechProvider";
import { useClickSound } from "../accessibility/useClickSound";
import { randomUuid, type BackendClient } from "../backendClient";
import { errorText } from "../errorText";
import { useConnectivityState } from "../ConnectivityProvider";
import { useLanguage } from "../i18n/LanguageProvider";
import { useStoreConnection } from "../storeConnection/StoreConnectionProvider";
import { dispatchStaffCall, type StaffCallPayload } from "./staffCall";

export type StaffCallDialogState = "idle" | "sending" | "success" | "error";
type DialogState = StaffCallDialogState;

const SUCCESS_CLOSE_MS = 8000;

/** Sends "staff_call" on the point-of-sale message bus; true only when it was written. */
export type LanStaffCallSender = (payload: StaffCallPayload) => boolean | Promise<boolean>;

export interface StaffCall {
  dialog: StaffCallDialogState;
  callStaff: () => Promise<void>;
  closeDialog: () => void;
}

export function useStaffCall(client: BackendClient, sendLan: LanStaffCallSender): StaffCall {
  const { t } = useLanguage();
  const speech = useSpeech();
  const sound = useClickSound();
  const { resolvedStoreId, deviceOrderToken } = useStoreConnection();
  const connectivity = useConnectivityState();

  const [dialog, setDialog] = useState<DialogState>("idle");
  const inFlight = useRef(false);
  const generation = useRef(0);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancelAutoClose = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };

  useEffect(
    () => () => {
      generation.current += 1;
      if (closeTimer.current) clearTimeout(closeTimer.current);
    },
    [],
  );

  // The call reads what is current when its answer arrives, not what was when it began.
  const now = {
    connectivity,
    resolvedStoreId,
    deviceOrderToken,
    t,
    speech,
    sound,
    client,
    sendLan,
  };
  const live = useRef(now);
  live.current = now;

  const callStaff = useCallback(async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    const mine = ++generation.current;
    const l = live.current;
    l.sound.click();
    setDialog("sending");
    cancelAutoClose();
    const result = await dispatchStaffCall(l.connectivity, l.resolvedStoreId, l.deviceOrderToken, {
      makeCallId: randomUuid,
      now: () => new Date().toISOString(),
      sendLan: (payload) => l.sendLan(payload),
      callRemote: async (storeId, token) => {
        const { data, error } = await l.client.rpc("kiosk_create_staff_call", {
          p_store_id: storeId,
          p_device_order_token: token,
        });
        const reply = data as { success?: unknown; error?: unknown } | null;
        if (!error && reply && reply.success === true) return { ok: true };
        const why = error ? errorText(error) : typeof reply?.error === "string" ? reply.error : "";
        return { ok: false, error: why || null };
      },
    });
    if (mine !== generation.current) return;
    inFlight.current = false;
    const text = live.current.t.accessibility;
    if (result.success) {
      live.current.sound.success();
      setDialog("success");
      live.current.speech.speak(`${text.staffCallTitle}. ${text.staffCallDesc}`, {
        interrupt: true,
      });
      closeTimer.current = setTimeout(() => {
        closeTimer.current = null;
        if (mine === generation.current) setDialog("idle");
      }, SUCCESS_CLOSE_MS);
    } else {
      live.current.sound.error();
      setDialog("error");
      live.current.speech.speak(`${text.staffCallErrorTitle}. ${text.staffCallErrorDesc}`, {
        interrupt: true,
      });
      console.warn("[StaffCall] POS 알림 전송 실패:", result.error);
    }
  }, []);

  const closeDialog = () => {
    sound.click();
    generation.current += 1;
    inFlight.current = false;
    setDialog("idle");
    cancelAutoClose();
  };

  return { dialog, callStaff, closeDialog };
}

type AccessibilityTexts = ReturnType<typeof useLanguage>["t"]["accessibility"];

export function StaffCallDialog({
  state,
  text,
  onClose,
  onRetry,
}: {
  state: Exclude<DialogState, "idle">;
  text: AccessibilityTexts;
  onClose: () => void;
  onRetry: () => void;
}) {
  const look = {
    sending: {
      border: "#2563eb",
      button: "#94a3b8",
      icon: "⏳",
      title: text.staffCallSending,
      titleColor: "#1d4ed8",
      desc: null,
      action: text.staffCallSending,
    },
    success: {
      border: "#f59e0b",
      button: "#f59e0b",
      icon: "🛎️",
      title: text.staffCallTitle,
      titleColor: "#92400e",
      desc: text.staffCallDesc,
      action: text.staffCallClose,
    },
    error: {
      border: "#dc2626",
      button: "#dc2626",
      icon: "⚠️",
      title: text.staffCallErrorTitle,
      titleColor: "#b91c1c",
      desc: text.staffCallErrorDesc,
      action: text.staffCallRetry,
    },
  }[state];
  return (
    <div
      onClick={state === "sending" ? undefined : onClose}
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 1500,
        background: "rgba(0,0,0,0.6)",
        padding: 24,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      <div
        role="alertdialog"
        aria-labelledby="staff-call-title"
        aria-describedby={look.desc ? "staff-call-desc" : undefined}
        onClick={(e) => e.stopPropagation()}
        style={{
          background: "#fff",
          borderRadius: 28,
          padding: "44px 56px",
          maxWidth: 560,
          textAlign: "center",
          boxShadow: "0 24px 60px rgba(0,0,0,0.35)",
          border: `4px solid ${look.border}`,
        }}
      >
        <div aria-hidden="true" style={{ fontSize: 72, marginBottom: 12 }}>
          {look.icon}
        </div>
        <h2
          id="staff-call-title"
          style={{ fontSize: 32, fontWeight: 900, margin: "0 0 12px", color: look.titleColor }}
        >
          {look.title}
        </h2>
        {look.desc && (
          <p
            id="staff-call-desc"
            style={{ fontSize: 20, color: "#475569", margin: "0 0 28px", lineHeight: 1.5 }}
          >
            {look.desc}
          </p>
        )}
        <button
          type="button"
          disabled={state === "sending"}
          onClick={state === "error" ? onRetry : onClose}
          style={{
            minHeight: 64,
            padding: "12px 48px",
            borderRadius: 14,
            border: "none",
            background: look.button,
            color: "#fff",
            fontSize: 22,
            fontWeight: 800,
            cursor: state === "sending" ? "wait" : "pointer",
            marginTop: look.desc ? 0 : 16,
          }}
        >
          {look.action}
        </button>
      </div>
    </div>
  );
}
