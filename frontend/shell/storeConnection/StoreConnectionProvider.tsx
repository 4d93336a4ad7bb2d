import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { getReportDeviceId, supabase, type BackendClient } from "../backendClient";
import { errorText } from "../errorText";
import {
  CREDENTIAL_SWAP_BLOCKERS,
  isCriticalWorkActive,
  subscribeCriticalWork,
} from "../criticalWork";
import { refreshPosLanAddress } from "../lanBus";
import { useRealtimeBroker } from "../RealtimeBrokerProvider";
import type { PaymentMethodConfig } from "./paymentMethodConfig";
import { isPostgresUuid } from "../uuid";
import {
  CONNECT_ERRORS,
  EXPIRY_WATCH_MAX_WAIT_MS,
  STARTUP_CHECK_TIMEOUT_MS,
  UPGRADE_ERRORS,
  checkUpgradeReply,
  checkVerifyReply,
  clearDeviceOrderToken,
  clearStoredConnection,
  isCredentialRejectedError,
  markLegacyUpgradeSkipped,
  orderPrefixFromCode,
  restoreCredential,
  storeCredential,
  storeOrderPrefix,
  type StoreConnectResult,
  type StoreConnection,
} from "./credential";
import {
  STORE_SETTING_COLUMNS,
  readKioskOrderWaitMinutes,
  saveKioskOrderWaitMinutes,
  settingsFromRow,
  settingsWithoutStore,
  type OrderMode,
  type StoreSettingField,
  type StoreSettings,
} from "./storeSettings";

export interface StoreConnectionContextValue {
  connection: StoreConnection | null;
  isVerifying: boolean;
  connectWithToken: (code: string) => Promise<StoreConnectResult>;
  disconnect: () => void;
  resolvedStoreId: string | null;
  deviceOrderToken: string | null;
  deviceOrderTokenExpiresAt: string | null;
  requiresReconnect: boolean;
  requiresCredentialUpgrade: boolean;
  upgradeLegacyCredential: (staffId: string, pin: string) => Promise<StoreConnectResult>;
  requireEmployeeNumber: boolean;
  refreshRequireEmployeeNumber: () => Promise<void>;
  kioskIdleSlidesOnly: boolean;
  refreshKioskIdleSlidesOnly: () => Promise<void>;
  kioskIdleSlideSeconds: number;
  refreshKioskIdleSlideSeconds: () => Promise<void>;
  orderMode: OrderMode;
  refreshOrderMode: () => Promise<void>;
  kioskPagerEnabled: boolean;
  refreshKioskPagerEnabled: () => Promise<void>;
  kioskOrderWaitMinutes: number;
  refreshKioskOrderWaitMinutes: () => Promise<void>;
  wechatPayEnabled: boolean;
  paymentMethodConfig: PaymentMethodConfig;
}

const StoreConnectionContext = createContext<StoreConnectionContextValue | null>(null);

export interface StoreConnectionProviderProps {
  children: ReactNode;
  client?: BackendClient;
  /** Starts the front end over; the page reload by default. */
  reload?: () => void;
}

function isOnline(): boolean {
  try {
    return typeof navigator === "undefined" || navigator.onLine !== false;
  } catch {
    return true;
  }
}

const fail = (error: string): StoreConnectResult => ({ success: false, error });

export function StoreConnectionProvider({
  children,
  client = supabase,
  reload,
}: StoreConnectionProviderProps) {
  const broker = useRealtimeBroker();
  const [initial] = useState(() => {
    const restored = restoreCredential();
    return { ...restored, checkNeeded: restored.token !== null && isOnline() };
  });
  const [connection, setConnection] = useState<StoreConnection | null>(initial.connection);
  const [deviceOrderToken, setDeviceOrderToken] = useState<string | null>(initial.token);
  const [deviceOrderTokenExpiresAt, setExpiresAt] = useState<string | null>(initial.expiresAt);
  const [requiresReconnect, setRequiresReconnect] = useState(initial.requiresReconnect);
  const [requiresCredentialUpgrade, setRequiresUpgrade] = useState(
    initial.requiresCredentialUpgrade,
  );
  const [isVerifying, setIsVerifying] = useState(false);
  const [checking, setChecking] = useState(initial.checkNeeded);
  const [settings, setSettings] = useState<StoreSettings>(() => ({
    ...settingsWithoutStore(),
    kioskOrderWaitMinutes: readKioskOrderWaitMinutes(initial.connection?.storeId ?? null),
  }));

  const resolvedStoreId = connection?.storeId ?? null;
  const storeIdRef = useRef(resolvedStoreId);
  storeIdRef.current = resolvedStoreId;
  const clientRef = useRef(client);
  clientRef.current = client;
  const reloadRef = useRef(reload);
  reloadRef.current = reload;
  const reloadPage = useCallback(() => {
    if (reloadRef.current) reloadRef.current();
    else window.location.reload();
  }, []);

  // Start-up check of a restored token; nothing below is shown until it has ended.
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
          clearDeviceOrderToken();
          setDeviceOrderToken(null);
          setExpiresAt(null);
          setRequiresUpgrade(true);
          setRequiresReconnect(false);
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
  }, [initial]);

  // Expiry watch. The swap to the upgrade screen unmounts the kiosk's screens, so it
  // waits while a payment or an order commit is in flight and happens right after.
  useEffect(() => {
    if (!deviceOrderTokenExpiresAt) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let unsubscribeHold: (() => void) | null = null;
    let done = false;
    const dropNow = () => {
      if (done) return;
      done = true;
      clearDeviceOrderToken();
      setDeviceOrderToken(null);
      setExpiresAt(null);
      if (connection) setRequiresUpgrade(true);
      else setRequiresReconnect(true);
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
      const remaining = Date.parse(deviceOrderTokenExpiresAt) - Date.now();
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
  }, [connection, deviceOrderTokenExpiresAt]);

  const applySetting = useCallback(
    <F extends StoreSettingField>(field: F, value: StoreSettings[F]) => {
      setSettings((s) => (s[field] === value ? s : { ...s, [field]: value }));
    },
    [],
  );

  const refreshColumn = useCallback(
    async (index: number): Promise<void> => {
      const { column, field, apply, onFailure } = STORE_SETTING_COLUMNS[index];
      const storeId = storeIdRef.current;
      if (!storeId) {
        applySetting(field, settingsWithoutStore()[field]);
        return;
      }
      let failure: string | null = null;
      let value: unknown = null;
      try {
        const { data, error } = await clientRef.current
          .from("stores")
          .select(column)
          .eq("id", storeId)
          .maybeSingle();
        if (error) failure = errorText(error);
        else value = data ? (data as unknown as Record<string, unknown>)[column] : null;
      } catch (error) {
        failure = errorText(error) || String(error);
      }
      if (storeIdRef.current !== storeId) return;
      if (failure !== null) {
        console.warn(`[StoreConnection] failed to fetch ${column}:`, failure);
        if (onFailure !== undefined) applySetting(field, onFailure);
        return;
      }
      const applied = apply(value);
      if (field === "kioskOrderWaitMinutes") saveKioskOrderWaitMinutes(storeId, applied);
      applySetting(field, applied);
    },
    [applySetting],
  );

  // Settings of the connected store, read once and kept current by realtime.
  useEffect(() => {
    broker.setStoreId(resolvedStoreId);
    if (!resolvedStoreId) {
      setSettings(settingsWithoutStore());
      return;
    }
    applySetting("kioskOrderWaitMinutes", readKioskOrderWaitMinutes(resolvedStoreId));
    STORE_SETTING_COLUMNS.forEach((_, i) => void refreshColumn(i));
    const off = broker.onPostgresChange(
      { table: "stores", event: "UPDATE", filter: `id=eq.${resolvedStoreId}` },
      (payload) => {
        const row = payload && typeof payload.new === "object" && payload.new ? payload.new : {};
        const patch = settingsFromRow(row);
        if (patch.kioskOrderWaitMinutes !== undefined)
          saveKioskOrderWaitMinutes(resolvedStoreId, patch.kioskOrderWaitMinutes);
        if (Object.keys(patch).length > 0) setSettings((s) => ({ ...s, ...patch }));
      },
    );
    return off;
  }, [broker, resolvedStoreId, refreshColumn, applySetting]);

  // The point-of-sale terminal's address, whenever a store and a token are both held.
  useEffect(() => {
    if (!resolvedStoreId || !deviceOrderToken) return;
    void refreshPosLanAddress(resolvedStoreId, deviceOrderToken, clientRef.current);
  }, [resolvedStoreId, deviceOrderToken]);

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
        setConnection({ storeId: credential.storeId, storeName: credential.storeName });
        setDeviceOrderToken(credential.token);
        setExpiresAt(credential.expiresAt);
        setRequiresReconnect(false);
        setRequiresUpgrade(false);
        reloadPage();
        return { success: true, storeId: credential.storeId, storeName: credential.storeName };
      } catch (error) {
        return fail(errorText(error) || CONNECT_ERRORS.unknown);
      } finally {
        setIsVerifying(false);
      }
    },
    [reloadPage],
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
        setConnection({ storeId: credential.storeId, storeName: credential.storeName });
        setDeviceOrderToken(credential.token);
        setExpiresAt(credential.expiresAt);
        setRequiresUpgrade(false);
        setRequiresReconnect(false);
        return { success: true, storeId: credential.storeId, storeName: credential.storeName };
      } catch (error) {
        return fail(errorText(error) || UPGRADE_ERRORS.unexpected);
      } finally {
        setIsVerifying(false);
      }
    },
    [],
  );

  const disconnect = useCallback(() => {
    markLegacyUpgradeSkipped();
    clearStoredConnection();
    setConnection(null);
    setDeviceOrderToken(null);
    setExpiresAt(null);
    setRequiresUpgrade(false);
    setRequiresReconnect(false);
    reloadPage();
  }, [reloadPage]);

  const refreshers = useMemo(() => {
    const byField = (field: StoreSettingField) => {
      const index = STORE_SETTING_COLUMNS.findIndex((c) => c.field === field);
      return () => refreshColumn(index);
    };
    return {
      refreshRequireEmployeeNumber: byField("requireEmployeeNumber"),
      refreshKioskIdleSlidesOnly: byField("kioskIdleSlidesOnly"),
      refreshKioskIdleSlideSeconds: byField("kioskIdleSlideSeconds"),
      refreshOrderMode: byField("orderMode"),
      refreshKioskPagerEnabled: byField("kioskPagerEnabled"),
      refreshKioskOrderWaitMinutes: byField("kioskOrderWaitMinutes"),
    };
  }, [refreshColumn]);

  const value = useMemo<StoreConnectionContextValue>(
    () => ({
      connection,
      isVerifying,
      connectWithToken,
      disconnect,
      resolvedStoreId,
      deviceOrderToken,
      deviceOrderTokenExpiresAt,
      requiresReconnect,
      requiresCredentialUpgrade,
      upgradeLegacyCredential,
      requireEmployeeNumber: settings.requireEmployeeNumber,
      refreshRequireEmployeeNumber: refreshers.refreshRequireEmployeeNumber,
      kioskIdleSlidesOnly: settings.kioskIdleSlidesOnly,
      refreshKioskIdleSlidesOnly: refreshers.refreshKioskIdleSlidesOnly,
      kioskIdleSlideSeconds: settings.kioskIdleSlideSeconds,
      refreshKioskIdleSlideSeconds: refreshers.refreshKioskIdleSlideSeconds,
      orderMode: settings.orderMode,
      refreshOrderMode: refreshers.refreshOrderMode,
      kioskPagerEnabled: settings.kioskPagerEnabled,
      refreshKioskPagerEnabled: refreshers.refreshKioskPagerEnabled,
      kioskOrderWaitMinutes: settings.kioskOrderWaitMinutes,
      refreshKioskOrderWaitMinutes: refreshers.refreshKioskOrderWaitMinutes,
      wechatPayEnabled: settings.wechatPayEnabled,
      paymentMethodConfig: settings.paymentMethodConfig,
    }),
    [
      connection,
      isVerifying,
      connectWithToken,
      disconnect,
      resolvedStoreId,
      deviceOrderToken,
      deviceOrderTokenExpiresAt,
      requiresReconnect,
      requiresCredentialUpgrade,
      upgradeLegacyCredential,
      settings,
      refreshers,
    ],
  );

  if (checking) return null;
  return (
    <StoreConnectionContext.Provider value={value}>{children}</StoreConnectionContext.Provider>
  );
}

/** The store connection, or null outside its provider (parts that also run without a store). */
export function useOptionalStoreConnection(): StoreConnectionContextValue | null {
  return useContext(StoreConnectionContext);
}

export function useStoreConnection(): StoreConnectionContextValue {
  const value = useContext(StoreConnectionContext);
  if (!value) throw new Error("useStoreConnection must be used within StoreConnectionProvider");
  return value;
}
