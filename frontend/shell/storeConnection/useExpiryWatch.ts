import { useEffect } from "react";
import {
  CREDENTIAL_SWAP_BLOCKERS,
  isCriticalWorkActive,
  subscribeCriticalWork,
} from "../criticalWork";
import { EXPIRY_WATCH_MAX_WAIT_MS, type StoreConnection } from "./credential";
import type { CredentialChanges } from "./useCredentialState";

/**
 * Drops the token when it runs out. The swap to the upgrade screen unmounts the
 * kiosk's screens, so it waits while a payment or an order commit is in flight
 * and happens right after.
 */
export function useExpiryWatch(
  connection: StoreConnection | null,
  expiresAt: string | null,
  expired: CredentialChanges["expired"],
): void {
  useEffect(() => {
    if (!expiresAt) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let unsubscribeHold: (() => void) | null = null;
    let done = false;
    const dropNow = () => {
      if (done) return;
      done = true;
      expired(connection !== null);
    };
    const drop = () => {
      if (!isCriticalWorkActive(CREDENTIAL_SWAP_BLOCKERS)) {
        dropNow();
        return;
      }
      unsubscribeHold = subscribeCriticalWork(() => {
        if (isCriticalWorkActive(CREDENTIAL_SWAP_BLOCKERS)) return;
        unsubscribeHold?.();
        unsubscribeHold = null;
        dropNow();
      });
    };
    const watch = () => {
      timer = null;
      const remaining = Date.parse(expiresAt) - Date.now();
      if (!(remaining > 0)) {
        drop();
        return;
      }
      timer = setTimeout(watch, Math.min(remaining, EXPIRY_WATCH_MAX_WAIT_MS));
    };
    watch();
    return () => {
      done = true;
      if (timer) clearTimeout(timer);
      unsubscribeHold?.();
    };
  }, [connection, expiresAt, expired]);
}
