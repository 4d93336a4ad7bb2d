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
import { supabase, type BackendClient } from "../backendClient";
import { refreshPosLanAddress } from "../lanBus";
import { useRealtimeBroker } from "../RealtimeBrokerProvider";
import type { PaymentMethodConfig } from "./paymentMethodConfig";
import { restoreCredential, type StoreConnectResult, type StoreConnection } from "./credential";
import type { OrderMode } from "./storeSettings";
import { useCredentialCommands } from "./useCredentialCommands";
import { useCredentialState } from "./useCredentialState";
import { useExpiryWatch } from "./useExpiryWatch";
import { useStartupCheck } from "./useStartupCheck";
import { useStoreSettings } from "./useStoreSettings";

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
  const held = useCredentialState(initial);
  const { connection, deviceOrderToken, deviceOrderTokenExpiresAt, changes } = held;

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

  const checking = useStartupCheck(initial, clientRef, changes.refused);
  useExpiryWatch(connection, deviceOrderTokenExpiresAt, changes.expired);
  const { settings, refreshers } = useStoreSettings(
    broker,
    resolvedStoreId,
    initial.connection?.storeId ?? null,
    storeIdRef,
    clientRef,
  );

  // The point-of-sale terminal's address, whenever a store and a token are both held.
  useEffect(() => {
    if (!resolvedStoreId || !deviceOrderToken) return;
    void refreshPosLanAddress(resolvedStoreId, deviceOrderToken, clientRef.current);
  }, [resolvedStoreId, deviceOrderToken]);

  const { isVerifying, connectWithToken, upgradeLegacyCredential, disconnect } =
    useCredentialCommands(clientRef, storeIdRef, changes, reloadPage);

  const value = useMemo<StoreConnectionContextValue>(
    () => ({
      connection,
      isVerifying,
      connectWithToken,
      disconnect,
      resolvedStoreId,
      deviceOrderToken,
      deviceOrderTokenExpiresAt,
      requiresReconnect: held.requiresReconnect,
      requiresCredentialUpgrade: held.requiresCredentialUpgrade,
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
      held.requiresReconnect,
      held.requiresCredentialUpgrade,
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
