import { useCallback, useEffect, useRef, useState } from "react";
import type { RemoteSupportAction } from "../shell/commands";
import type { RemoteSupportBridge, RemoteSupportView } from "./remoteSupport";

export const REMOTE_SUPPORT_HEARTBEAT_MS = 1000;
const ACTION_WAIT_STEP_MS = 25;

export const REMOTE_SUPPORT_TEXTS = {
  heartbeatFailed: "원격지원 에이전트 상태를 확인할 수 없습니다. 연결 종료 여부를 확인하세요.",
  actionFailed:
    "요청을 확인하지 못했습니다. 자동 재전송하지 않습니다. 상태 확인 후 다시 시도하세요.",
} as const;

type PanelAction = Extract<RemoteSupportAction, "approve" | "reject" | "stop">;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * One request at a time: heartbeats skip a turn while another request runs,
 * and an action waits for it and is dropped if the state moved meanwhile.
 */
function useRemoteSupport(bridge: RemoteSupportBridge) {
  const [view, setView] = useState<RemoteSupportView>({ state: "idle" });
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const viewRef = useRef(view);
  const inFlight = useRef(false);
  const busyRef = useRef(false);
  const alive = useRef(true);

  const apply = useCallback((next: RemoteSupportView) => {
    viewRef.current = next;
    setView(next);
    setError("");
  }, []);

  useEffect(() => {
    alive.current = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const beat = async () => {
      if (!inFlight.current) {
        inFlight.current = true;
        try {
          const next = await bridge("heartbeat");
          if (alive.current) apply(next);
        } catch {
          if (alive.current) setError(REMOTE_SUPPORT_TEXTS.heartbeatFailed);
        } finally {
          inFlight.current = false;
        }
      }
      if (alive.current) timer = setTimeout(() => void beat(), REMOTE_SUPPORT_HEARTBEAT_MS);
    };
    void beat();
    return () => {
      alive.current = false;
      if (timer) clearTimeout(timer);
    };
  }, [bridge, apply]);

  const act = useCallback(
    async (action: PanelAction) => {
      const pressedOn = viewRef.current;
      if (busyRef.current || !pressedOn.sessionId) return;
      busyRef.current = true;
      setBusy(true);
      try {
        while (inFlight.current) await sleep(ACTION_WAIT_STEP_MS);
        const latest = viewRef.current;
        if (
          !alive.current ||
          latest.sessionId !== pressedOn.sessionId ||
          latest.state !== pressedOn.state
        )
          return;
        inFlight.current = true;
        try {
          const next = await bridge(action, pressedOn.sessionId);
          if (alive.current) apply(next);
        } catch {
          if (alive.current) setError(REMOTE_SUPPORT_TEXTS.actionFailed);
        } finally {
          inFlight.current = false;
        }
      } finally {
        busyRef.current = false;
        if (alive.current) setBusy(false);
      }
    },
    [bridge, apply],
  );

  return { view, error, busy, act };
}

const button = (background: string, color: string) => ({
  minHeight: 48,
  padding: "0 20px",
  borderRadius: 12,
  border: "none",
  background,
  color,
  fontSize: 18,
  fontWeight: 800,
});

interface SectionProps {
  view: RemoteSupportView;
  busy: boolean;
  error: string;
  expired: boolean;
  act: (a: PanelAction) => void;
}

function ApprovalRequest({ view, busy, error, expired, act }: SectionProps) {
  return (
    <section aria-label="원격 지원 승인 요청" style={{ marginTop: 12 }}>
      <p style={{ margin: "0 0 6px" }}>
        {view.requester || "본사 관리자"}의 원격 점검 요청입니다. 승인하면 본사에서 이 PC를 점검할
        수 있습니다.
      </p>
      <p style={{ margin: "0 0 10px" }}>
        현장 직원 로그인은 필요하지 않습니다. 요청한 점검이 아니라면 거절하세요.
      </p>
      <div style={{ display: "flex", gap: 10 }}>
        <button
          type="button"
          disabled={busy || error !== "" || expired}
          onClick={() => act("approve")}
          style={button("#22c55e", "#fff")}
        >
          원격 점검 승인
        </button>
        <button
          type="button"
          disabled={busy}
          onClick={() => act("reject")}
          style={button("#e2e8f0", "#0f172a")}
        >
          거절
        </button>
      </div>
    </section>
  );
}

function InspectionControls({ view, busy, error, expired, act }: SectionProps) {
  const emergency = view.mode === "emergency";
  const showCode = !emergency && error === "" && !expired && !!view.code;
  return (
    <section style={{ marginTop: 12 }}>
      {showCode && (
        <p style={{ margin: "0 0 6px" }}>
          승인된 세션 지원 번호:{" "}
          <strong style={{ fontSize: 28, fontWeight: 900 }}>{view.code}</strong>
        </p>
      )}
      <p style={{ margin: "0 0 10px" }}>
        {emergency
          ? "긴급 점검은 현장 승인이나 지원 번호를 사용하지 않습니다."
          : "지원 번호는 승인된 세션에만 유효합니다."}{" "}
        현장에서 언제든 종료할 수 있습니다.
      </p>
      <button
        type="button"
        disabled={busy}
        onClick={() => act("stop")}
        style={button("#b42318", "#fff")}
      >
        원격 점검 즉시 종료
      </button>
    </section>
  );
}

/** The banner over every screen while head office asks for or runs an inspection. */
export function RemoteSupportPanel({ bridge }: { bridge: RemoteSupportBridge }) {
  const { view, error, busy, act } = useRemoteSupport(bridge);
  if (view.state === "idle" && error === "") return null;
  const expiresAtMs = view.expiresAt ? Date.parse(view.expiresAt) : NaN;
  const expired = Number.isFinite(expiresAtMs) && expiresAtMs <= Date.now();
  const inspecting = view.state === "approved" || view.state === "active";
  const press = (a: PanelAction) => void act(a);
  return (
    <div
      role="region"
      aria-label="매장 원격 지원"
      style={{
        position: "fixed",
        top: 12,
        left: 12,
        right: 12,
        zIndex: 2147483000,
        background: "#102a43",
        color: "#fff",
        fontSize: 18,
        borderRadius: 16,
        padding: "16px 20px",
        boxShadow: "0 8px 24px rgba(0,0,0,0.35)",
      }}
    >
      <strong style={{ fontSize: 22 }}>
        {inspecting ? "본사 원격 점검 중" : "본사 원격 지원 (개발 전용)"}
      </strong>
      {view.mode === "emergency" && (
        <p style={{ margin: "6px 0 0" }}>
          긴급 점검 · {view.requester} · 현장 승인/번호 생략 (서버 검증 모드)
        </p>
      )}
      {view.mode === "approved" && <p style={{ margin: "6px 0 0" }}>점검 모드: 현장 승인 필요</p>}
      {view.reason && <p style={{ margin: "6px 0 0" }}>점검 사유: {view.reason}</p>}
      {error && (
        <p role="alert" style={{ margin: "6px 0 0", color: "#ffcf96" }}>
          {error}
        </p>
      )}
      {view.state === "pending" && view.mode === "approved" && (
        <ApprovalRequest view={view} busy={busy} error={error} expired={expired} act={press} />
      )}
      {inspecting && (
        <InspectionControls view={view} busy={busy} error={error} expired={expired} act={press} />
      )}
      {view.expiresAt && (
        <p style={{ margin: "10px 0 0", color: "#cbd5e1" }}>유효 시각: {view.expiresAt}</p>
      )}
    </div>
  );
}
