import { useCallback, useState, type MutableRefObject } from "react";
import { getReportDeviceId, type BackendClient } from "../backendClient";
import { errorText } from "../errorText";
import { isPostgresUuid } from "../uuid";
import {
  CONNECT_ERRORS,
  UPGRADE_ERRORS,
  checkUpgradeReply,
  checkVerifyReply,
  clearStoredConnection,
  markLegacyUpgradeSkipped,
  orderPrefixFromCode,
  storeCredential,
  storeOrderPrefix,
  type StoreConnectResult,
} from "./credential";
import type { CredentialChanges } from "./useCredentialState";

const fail = (error: string): StoreConnectResult => ({ success: false, error });

/**
 * What staff do to the connection: connect with a code, renew an old
 * terminal's credential with a manager's PIN, and disconnect; `isVerifying`
 * while the back end answers.
 */
export function useCredentialCommands(
  clientRef: MutableRefObject<BackendClient>,
  storeIdRef: MutableRefObject<string | null>,
  changes: CredentialChanges,
  reloadPage: () => void,
) {
  const [isVerifying, setIsVerifying] = useState(false);
  const { take, forget } = changes;

  const connectWithToken = useCallback(
    async (code: string): Promise<StoreConnectResult> => {
      setIsVerifying(true);
      try {
        const { data, error } = await clientRef.current.rpc("verify_device_token", {
          p_token: code.trim().toUpperCase(),
        });
        // An empty message stays empty: the screen has its own text for it.
        if (error) return fail(errorText(error));
        const checked = checkVerifyReply(data);
        if (!checked.ok) return fail(checked.error);
        const { credential } = checked;
        if (!storeCredential(credential)) {
          // The code is spent; what was kept of the credential would only read
          // as a malformed connection at the next start.
          clearStoredConnection();
          return fail(CONNECT_ERRORS.storageFailed);
        }
        storeOrderPrefix(orderPrefixFromCode(code));
        take(credential);
        reloadPage();
        return { success: true, storeId: credential.storeId, storeName: credential.storeName };
      } catch (error) {
        return fail(errorText(error) || CONNECT_ERRORS.unknown);
      } finally {
        setIsVerifying(false);
      }
    },
    [clientRef, take, reloadPage],
  );

  const upgradeLegacyCredential = useCallback(
    async (staffId: string, pin: string): Promise<StoreConnectResult> => {
      const expected = storeIdRef.current;
      if (expected !== null && !isPostgresUuid(expected)) return fail(UPGRADE_ERRORS.badConnection);
      if (!isPostgresUuid(staffId) || !/^[0-9]{4}$/.test(pin)) return fail(UPGRADE_ERRORS.badInput);
      setIsVerifying(true);
      try {
        const { data, error } = await clientRef.current.rpc(
          "upgrade_legacy_terminal_with_staff_pin",
          {
            p_device_id: getReportDeviceId(),
            p_device_type: "kiosk",
            p_staff_id: staffId,
            p_pin: pin,
            p_expected_store_id: expected,
          },
        );
        if (error) return fail(errorText(error) || UPGRADE_ERRORS.failed);
        const checked = checkUpgradeReply(data, expected);
        if (!checked.ok) return fail(checked.error);
        const { credential } = checked;
        storeCredential(credential);
        take(credential);
        return { success: true, storeId: credential.storeId, storeName: credential.storeName };
      } catch (error) {
        return fail(errorText(error) || UPGRADE_ERRORS.unexpected);
      } finally {
        setIsVerifying(false);
      }
    },
    [clientRef, storeIdRef, take],
  );

  const disconnect = useCallback(() => {
    markLegacyUpgradeSkipped();
    clearStoredConnection();
    forget();
    reloadPage();
  }, [forget, reloadPage]);

  return { isVerifying, connectWithToken, upgradeLegacyCredential, disconnect };
}
