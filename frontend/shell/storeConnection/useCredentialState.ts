import { useCallback, useMemo, useState } from "react";
import {
  clearDeviceOrderToken,
  type RestoredCredential,
  type StoreConnection,
  type VerifiedCredential,
} from "./credential";

/**
 * The store connection and device credential the kiosk holds, and the four ways
 * they change: a new credential taken, the token refused at start-up, the
 * token run out, and the connection given up.
 */
export function useCredentialState(initial: RestoredCredential) {
  const [connection, setConnection] = useState<StoreConnection | null>(initial.connection);
  const [deviceOrderToken, setDeviceOrderToken] = useState<string | null>(initial.token);
  const [deviceOrderTokenExpiresAt, setExpiresAt] = useState<string | null>(initial.expiresAt);
  const [requiresReconnect, setRequiresReconnect] = useState(initial.requiresReconnect);
  const [requiresCredentialUpgrade, setRequiresUpgrade] = useState(
    initial.requiresCredentialUpgrade,
  );

  const take = useCallback((credential: VerifiedCredential) => {
    setConnection({ storeId: credential.storeId, storeName: credential.storeName });
    setDeviceOrderToken(credential.token);
    setExpiresAt(credential.expiresAt);
    setRequiresReconnect(false);
    setRequiresUpgrade(false);
  }, []);

  const dropToken = useCallback(() => {
    clearDeviceOrderToken();
    setDeviceOrderToken(null);
    setExpiresAt(null);
  }, []);

  const refused = useCallback(() => {
    dropToken();
    setRequiresUpgrade(true);
    setRequiresReconnect(false);
  }, [dropToken]);

  /** A connected kiosk renews through the upgrade screen; one without a store reconnects. */
  const expired = useCallback(
    (connected: boolean) => {
      dropToken();
      if (connected) setRequiresUpgrade(true);
      else setRequiresReconnect(true);
    },
    [dropToken],
  );

  const forget = useCallback(() => {
    setConnection(null);
    setDeviceOrderToken(null);
    setExpiresAt(null);
    setRequiresUpgrade(false);
    setRequiresReconnect(false);
  }, []);

  const changes = useMemo(
    () => ({ take, refused, expired, forget }),
    [take, refused, expired, forget],
  );
  return {
    connection,
    deviceOrderToken,
    deviceOrderTokenExpiresAt,
    requiresReconnect,
    requiresCredentialUpgrade,
    changes,
  };
}

export type CredentialChanges = ReturnType<typeof useCredentialState>["changes"];
