// The framework's own commands that the staff screens and the updater use: the
// application version, exit and relaunch, opening a web address in the system
// browser, and the updater with its resources. Each exists only inside the
// native shell; outside it every call rejects as `invoke` does.

import { invoke, listen, type Unsubscribe } from "./native";

/** An update the updater offers; `rid` names it until it is closed. */
export interface UpdateOffer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export type UpdateDownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

/** Ends the application; inside the shell the promise never settles when it works. */
export function exitApp(code = 0): Promise<void> {
  return invoke<void>("plugin:process|exit", { code });
}

export function relaunchApp(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}

export function openInSystemBrowser(address: string): Promise<void> {
  return invoke<void>("plugin:shell|open", { path: address });
}

function readOffer(value: unknown): UpdateOffer | null {
  if (value === null || value === undefined) return null;
  const v = value as Record<string, unknown>;
  if (typeof v !== "object" || typeof v.rid !== "number" || typeof v.version !== "string") {
    throw "malformed update offer";
  }
  return {
    rid: v.rid,
    version: v.version,
    currentVersion: typeof v.currentVersion === "string" ? v.currentVersion : "",
    date: typeof v.date === "string" ? v.date : null,
    body: typeof v.body === "string" ? v.body : null,
  };
}

/** The offered update, or null when the installed version is the latest. */
export async function checkForUpdate(): Promise<UpdateOffer | null> {
  return readOffer(await invoke("plugin:updater|check"));
}

let nextChannel = 1;

/**
 * Downloads the offered package, verifies it and starts its installer. The
 * progress events arrive on an event of their own, subscribed before the
 * download starts and ended with it.
 */
export async function downloadAndInstallUpdate(
  offer: UpdateOffer,
  onEvent: (event: UpdateDownloadEvent) => void,
): Promise<void> {
  const channel = `kiosk-update-progress-${Date.now()}-${nextChannel++}`;
  const stop: Unsubscribe = await listen<UpdateDownloadEvent>(channel, (e) => {
    if (e.payload && typeof e.payload === "object") onEvent(e.payload);
  });
  try {
    await invoke("plugin:updater|download_and_install", { rid: offer.rid, onEvent: channel });
  } finally {
    stop();
  }
}

export function closeUpdateOffer(offer: UpdateOffer): Promise<void> {
  return invoke<void>("plugin:resources|close", { rid: offer.rid });
}
