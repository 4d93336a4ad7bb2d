// Keeps the kiosk on the latest release without staff, and never in an update
// loop: a version whose installation failed waits 24 hours before it is tried
// again, and one installed three times without taking effect is not tried again
// until staff ask for a check. An installation ends the program, so it waits
// until the kiosk is idle: never while money or an order is on its way.

import type { UpdateDownloadEvent, UpdateOffer } from "../shell/framework";
import { errorText } from "../shell/errorText";

export const UPDATE_ATTEMPTS_KEY = "kiosk_update_attempts";
export const UPDATE_LAST_FAIL_KEY = "kiosk_update_last_fail";
export const UPDATE_BACKOFF_MS = 86_400_000;
export const UPDATE_MAX_ATTEMPTS = 3;
export const UPDATE_RELAUNCH_DELAY_MS = 3000;
export const MANUAL_UPDATE_CHECK_EVENT = "kiosk:manual-update-check";
export const UNKNOWN_VERSION = "unknown";

export interface UpdateAttempts {
  version: string;
  count: number;
}

export interface UpdateFailure {
  version: string;
  timestamp: number;
  message: string;
}

export type UpdatePhase =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "downloading"; version: string; progress: number }
  | { kind: "ready"; version: string };

type KeyValue = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export interface UpdaterDeps {
  check(): Promise<UpdateOffer | null>;
  install(offer: UpdateOffer, onEvent: (event: UpdateDownloadEvent) => void): Promise<void>;
  /** Frees the host's resource of an offer; the host keeps each one until then. */
  release(offer: UpdateOffer): Promise<void>;
  relaunch(): Promise<void>;
  /** Resolves once nothing on the kiosk may be cut off by the installer. */
  waitForIdle(): Promise<void>;
  setPhase(phase: UpdatePhase): void;
  storage: KeyValue;
  now(): number;
  schedule(run: () => void, ms: number): void;
}

function readJson(storage: KeyValue, key: string): Record<string, unknown> | null {
  try {
    const raw = storage.getItem(key);
    if (raw === null) return null;
    const value: unknown = JSON.parse(raw);
    return value && typeof value === "object" && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

function write(storage: KeyValue, key: string, value: unknown): void {
  try {
    storage.setItem(key, JSON.stringify(value));
  } catch {
    // Without storage the limits hold for this page only.
  }
}

function remove(storage: KeyValue, key: string): void {
  try {
    storage.removeItem(key);
  } catch {
    // Nothing to forget.
  }
}

export function readUpdateAttempts(storage: KeyValue): UpdateAttempts | null {
  const v = readJson(storage, UPDATE_ATTEMPTS_KEY);
  if (!v || typeof v.version !== "string") return null;
  const count = typeof v.count === "number" && Number.isFinite(v.count) ? v.count : 0;
  return { version: v.version, count };
}

export function readUpdateFailure(storage: KeyValue): UpdateFailure | null {
  const v = readJson(storage, UPDATE_LAST_FAIL_KEY);
  if (!v || typeof v.version !== "string" || typeof v.timestamp !== "number") return null;
  return { version: v.version, timestamp: v.timestamp, message: String(v.message ?? "") };
}

export function clearUpdateRecords(storage: KeyValue): void {
  remove(storage, UPDATE_ATTEMPTS_KEY);
  remove(storage, UPDATE_LAST_FAIL_KEY);
}

/** Forgets the back-off and the attempts and asks the mounted updater to check now. */
export function requestManualUpdateCheck(
  storage: KeyValue = window.localStorage,
  target: Pick<Window, "dispatchEvent"> = window,
): void {
  clearUpdateRecords(storage);
  target.dispatchEvent(new Event(MANUAL_UPDATE_CHECK_EVENT));
}

const messageOf = (error: unknown) =>
  errorText(error, { objectMessages: false, otherwise: "string" });

/** Why an offered version is skipped this time, or null when it may be tried. */
export function updateSkipReason(storage: KeyValue, version: string, now: number): string | null {
  const failure = readUpdateFailure(storage);
  if (failure && failure.version === version && now - failure.timestamp < UPDATE_BACKOFF_MS) {
    return `[AppUpdater] v${version} 업데이트는 최근 실패(${failure.message})로 24시간 동안 자동 시도를 건너뜁니다.`;
  }
  const attempts = readUpdateAttempts(storage);
  if (attempts && attempts.version === version && attempts.count >= UPDATE_MAX_ATTEMPTS) {
    return `[AppUpdater] v${version} 설치가 ${UPDATE_MAX_ATTEMPTS}회 반영되지 않아 자동 업데이트를 중단합니다. 수동 설치가 필요합니다.`;
  }
  return null;
}

function countAttempt(storage: KeyValue, version: string): void {
  const attempts = readUpdateAttempts(storage);
  const count = attempts && attempts.version === version ? attempts.count + 1 : 1;
  write(storage, UPDATE_ATTEMPTS_KEY, { version, count });
}

/** Follows the download's events into the progress of the overlay. */
export function progressTracker(version: string, setPhase: (phase: UpdatePhase) => void) {
  let total = 0;
  let received = 0;
  return (event: UpdateDownloadEvent) => {
    if (event.event === "Started") {
      total = typeof event.data?.contentLength === "number" ? event.data.contentLength : 0;
    } else if (event.event === "Progress") {
      received += typeof event.data?.chunkLength === "number" ? event.data.chunkLength : 0;
      const progress = total > 0 ? Math.min(100, Math.round((received / total) * 100)) : 0;
      setPhase({ kind: "downloading", version, progress });
    } else if (event.event === "Finished") {
      setPhase({ kind: "ready", version });
    }
  };
}

/** Every offer is released once it has been looked at, used or not. */
function release(deps: UpdaterDeps, offer: UpdateOffer | null): Promise<void> {
  if (!offer) return Promise.resolve();
  return deps.release(offer).catch((error: unknown) => {
    console.warn("[AppUpdater] 업데이트 자원 해제 실패:", error);
  });
}

async function recordFailure(deps: UpdaterDeps, error: unknown): Promise<void> {
  console.error("키오스크 업데이트 실패:", error);
  let version = UNKNOWN_VERSION;
  try {
    const offer = await deps.check();
    await release(deps, offer);
    version = offer?.version || UNKNOWN_VERSION;
  } catch {
    // The version stays unknown.
  }
  write(deps.storage, UPDATE_LAST_FAIL_KEY, {
    version,
    timestamp: deps.now(),
    message: messageOf(error),
  });
}

/**
 * One check: ask, skip by the stored limits (unless staff asked), wait for the
 * kiosk to be idle, download and install with progress, and relaunch.
 */
export async function runUpdateCheck(
  deps: UpdaterDeps,
  options: { ignoreBackoff?: boolean } = {},
): Promise<void> {
  const { storage, setPhase } = deps;
  setPhase({ kind: "checking" });
  let offer: UpdateOffer | null = null;
  try {
    offer = await deps.check();
    if (!offer) {
      clearUpdateRecords(storage);
      setPhase({ kind: "idle" });
      return;
    }
    const { version } = offer;
    if (!options.ignoreBackoff) {
      const skip = updateSkipReason(storage, version, deps.now());
      if (skip) {
        console.warn(skip);
        setPhase({ kind: "idle" });
        return;
      }
    }
    await deps.waitForIdle();
    if (!options.ignoreBackoff) countAttempt(storage, version);
    setPhase({ kind: "downloading", version, progress: 0 });
    await deps.install(offer, progressTracker(version, setPhase));
    remove(storage, UPDATE_LAST_FAIL_KEY);
    setPhase({ kind: "ready", version });
    deps.schedule(() => {
      deps.relaunch().catch((error: unknown) => console.error("[AppUpdater] 재시작 실패:", error));
    }, UPDATE_RELAUNCH_DELAY_MS);
  } catch (error) {
    await recordFailure(deps, error);
    setPhase({ kind: "idle" });
  } finally {
    await release(deps, offer);
  }
}
