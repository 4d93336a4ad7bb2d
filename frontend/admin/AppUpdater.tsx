import { useEffect, useSyncExternalStore } from "react";
import {
  checkForUpdate,
  closeUpdateOffer,
  downloadAndInstallUpdate,
  relaunchApp,
} from "../shell/framework";
import { FULL_SCREEN_CENTRED } from "../shell/layout/Dialog";
import { isNativeShell } from "../shell/native";
import {
  MANUAL_UPDATE_CHECK_EVENT,
  runUpdateCheck,
  type UpdatePhase,
  type UpdaterDeps,
} from "./appUpdater";
import { withAdminWork } from "./adminWork";

export interface AppUpdaterProps {
  /** True while nothing on the kiosk may be cut off by the installer (no sale in flight). */
  isIdle?: boolean;
}

// One check at a time for the whole page: the updater is mounted anew when the
// gate changes branches, and a check that runs on must keep its overlay.
let phase: UpdatePhase = { kind: "idle" };
const phaseListeners = new Set<() => void>();
let checkRunning = false;
let idleNow = true;
let idleWaiters: Array<() => void> = [];

function publish(next: UpdatePhase): void {
  phase = next;
  for (const listener of Array.from(phaseListeners)) listener();
}

function subscribePhase(listener: () => void): () => void {
  phaseListeners.add(listener);
  return () => {
    phaseListeners.delete(listener);
  };
}

function setIdle(idle: boolean): void {
  idleNow = idle;
  if (!idle) return;
  const waiting = idleWaiters;
  idleWaiters = [];
  for (const resolve of waiting) resolve();
}

function waitForIdle(): Promise<void> {
  return new Promise((resolve) => {
    if (idleNow) resolve();
    else idleWaiters.push(resolve);
  });
}

// The check and the installation hold the administration screen open; the
// wait for the kiosk to be idle between them does not.
const pageDeps: UpdaterDeps = {
  check: () => withAdminWork(checkForUpdate),
  install: (offer, onEvent) => withAdminWork(() => downloadAndInstallUpdate(offer, onEvent)),
  release: closeUpdateOffer,
  relaunch: relaunchApp,
  waitForIdle,
  setPhase: publish,
  get storage() {
    return window.localStorage;
  },
  now: () => Date.now(),
  schedule: (run, ms) => void setTimeout(run, ms),
};

function startCheck(ignoreBackoff: boolean): void {
  if (checkRunning || !isNativeShell()) return;
  checkRunning = true;
  void runUpdateCheck(pageDeps, { ignoreBackoff }).finally(() => {
    checkRunning = false;
  });
}

function UpdateOverlay({ phase }: { phase: UpdatePhase }) {
  if (phase.kind !== "downloading" && phase.kind !== "ready") return null;
  return (
    <div
      role="alertdialog"
      aria-label="업데이트"
      style={{ ...FULL_SCREEN_CENTRED, zIndex: 20000, background: "rgba(0,0,0,0.85)" }}
    >
      <div
        style={{
          background: "#fff",
          borderRadius: 24,
          padding: "36px 44px",
          textAlign: "center",
          color: "#0f172a",
        }}
      >
        <h2 style={{ margin: "0 0 8px", fontSize: 30 }}>
          {phase.kind === "ready" ? "업데이트 완료" : "업데이트 설치 중"}
        </h2>
        <p style={{ margin: "0 0 20px", fontSize: 20, color: "#475569" }}>v{phase.version}</p>
        {phase.kind === "downloading" ? (
          <>
            <div
              role="progressbar"
              aria-valuenow={phase.progress}
              aria-valuemin={0}
              aria-valuemax={100}
              style={{ width: 400, height: 16, borderRadius: 8, background: "#e2e8f0" }}
            >
              <div
                style={{
                  width: `${phase.progress}%`,
                  height: "100%",
                  borderRadius: 8,
                  background: "#2563eb",
                }}
              />
            </div>
            <p style={{ margin: "12px 0 0", fontSize: 20, fontWeight: 700 }}>{phase.progress}%</p>
          </>
        ) : (
          <p style={{ margin: 0, fontSize: 18 }}>잠시 후 자동으로 재시작됩니다...</p>
        )}
      </div>
    </div>
  );
}

/**
 * Checks for an update at mount and when staff ask (the manual check event).
 * Outside the native shell it does nothing.
 */
export function AppUpdater({ isIdle = true }: AppUpdaterProps) {
  const current = useSyncExternalStore(
    subscribePhase,
    () => phase,
    () => phase,
  );

  useEffect(() => setIdle(isIdle), [isIdle]);

  useEffect(() => {
    startCheck(false);
    const onManual = () => startCheck(true);
    window.addEventListener(MANUAL_UPDATE_CHECK_EVENT, onManual);
    return () => window.removeEventListener(MANUAL_UPDATE_CHECK_EVENT, onManual);
  }, []);

  return <UpdateOverlay phase={current} />;
}
