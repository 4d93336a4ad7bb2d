import { useEffect, useState, type MutableRefObject } from "react";
import type { BackendClient } from "../backendClient";
import {
  STARTUP_CHECK_TIMEOUT_MS,
  isCredentialRejectedError,
  type RestoredCredential,
} from "./credential";
import type { CredentialChanges } from "./useCredentialState";

/**
 * The start-up check of a restored token, true while it runs; nothing below the
 * provider is shown until it has ended. Only a recognised rejection drops the
 * token: a timeout, an error or no network keeps it.
 */
export function useStartupCheck(
  initial: RestoredCredential & { checkNeeded: boolean },
  clientRef: MutableRefObject<BackendClient>,
  refused: CredentialChanges["refused"],
): boolean {
  const [checking, setChecking] = useState(initial.checkNeeded);
  useEffect(() => {
    if (!initial.checkNeeded || !initial.connection || !initial.token) return;
    let active = true;
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const deadline = new Promise<"timeout">((resolve) => {
      timer = setTimeout(() => {
        controller.abort();
        resolve("timeout");
      }, STARTUP_CHECK_TIMEOUT_MS);
    });
    const check = async () => {
      try {
        const call = Promise.resolve(
          clientRef.current
            .rpc("get_store_staff_list", {
              p_store_id: initial.connection!.storeId,
              p_device_order_token: initial.token,
              p_device_type: "kiosk",
            })
            .abortSignal(controller.signal),
        );
        const outcome = await Promise.race([call, deadline]);
        if (outcome !== "timeout" && active && isCredentialRejectedError(outcome.error)) {
          refused();
        }
      } catch {
        // Anything but a recognised rejection keeps the credential.
      } finally {
        if (timer) clearTimeout(timer);
        if (active) setChecking(false);
      }
    };
    void check();
    return () => {
      active = false;
      controller.abort();
      if (timer) clearTimeout(timer);
    };
  }, [initial, clientRef, refused]);
  return checking;
}
