// The page's way to the native side: commands, the shell test and native events.
// Inside the kiosk host the bridge object is put on window before any page
// script runs (src/bridge/page_script.js); in a plain browser it is absent.

import { errorText } from "./errorText";

export interface NativeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unsubscribe = () => void;

interface KioskNativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(
    event: string,
    handler: (event: NativeEvent<unknown>) => void,
  ): Promise<() => Promise<void>>;
}

declare global {
  interface Window {
    __KIOSK_NATIVE__?: KioskNativeBridge;
  }
}

function bridge(): KioskNativeBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__KIOSK_NATIVE__;
}

/** True when the page runs inside the native shell; evaluated at every call. */
export function isNativeShell(): boolean {
  return bridge() != null;
}

const asText = (reason: unknown) =>
  errorText(reason, { objectMessages: false, otherwise: "string" });

/**
 * Runs a native command. Resolves with its reply; rejects with the command's
 * failure text, always a plain string. Values that are undefined are left out,
 * so they count as absent; without arguments an empty object is sent.
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const native = bridge();
  if (!native) return Promise.reject("not running inside the native shell");
  try {
    return native.invoke(cmd, args ?? {}).then(
      (value) => value as T,
      (reason: unknown) => {
        throw asText(reason);
      },
    );
  } catch (reason) {
    return Promise.reject(asText(reason));
  }
}

/**
 * Subscribes to a native event. Resolves, once the native side has registered
 * the listener, with the function that ends the subscription.
 */
export async function listen<T>(
  event: string,
  handler: (event: NativeEvent<T>) => void,
): Promise<Unsubscribe> {
  const native = bridge();
  if (!native) throw "not running inside the native shell";
  let stop: () => Promise<void>;
  try {
    stop = await native.listen(event, handler as (event: NativeEvent<unknown>) => void);
  } catch (reason) {
    throw asText(reason);
  }
  return () => {
    void stop();
  };
}

export const BARCODE_SCANNED_EVENT = "barcode-scanned";

export interface BarcodeScannedPayload {
  code: string;
}

/**
 * Calls `handler` with every scanned code, trimmed; blank scans are dropped.
 * Outside the native shell nothing is subscribed and the unsubscribe function
 * does nothing. A caller that is done before the promise settles must still
 * call the function it resolves with.
 */
export function listenBarcodeScanned(handler: (code: string) => void): Promise<Unsubscribe> {
  if (!isNativeShell()) return Promise.resolve(() => {});
  return listen<BarcodeScannedPayload>(BARCODE_SCANNED_EVENT, (event) => {
    const raw = event.payload?.code;
    if (typeof raw !== "string") return;
    const code = raw.trim();
    if (code !== "") handler(code);
  });
}
