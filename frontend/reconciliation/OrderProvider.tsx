// The customer's current order as the screens see it (the dining choice, the
// pager number, the order tracked on the completion screen), the creation of
// orders, and every loop that reconciles them while a store is connected:
// the offline replay, the resend to the point-of-sale terminal, the report of
// stopped orders, the record-only voucher retry and the tracked-order refresh.
//
// This module is the reconciliation feature's entry: the other features use the
// order through `useKioskOrder` and the types exported here, and nothing else of
// the feature (see eslint.config.js).

import { useOrderAutomation } from "./orderAutomation";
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
import { applyDiscountGroupRedemptions } from "../shared/discountGroupRedemption";
import { readOrderNoBase } from "../shared/orderNoBase";
import { recordTerminalIncident } from "../shared/payment/appIncidentReporter";
import { supabase } from "../shell/backendClient";
import { useOptionalConnectivity } from "../shell/ConnectivityProvider";
import { useLanguage } from "../shell/i18n/LanguageProvider";
import { useOptionalStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import {
  recordInumberRedemption,
  startInumberRecordOnlyRetry,
  stopInumberRecordOnlyRetry,
  triggerInumberRecordOnlyRetry,
  type RecordOnlySender,
} from "./inumberRecordOnly";
import {
  createKioskOrderWith,
  queueCanTakeOrder,
  replayQueuedOrder,
  type KioskOrderRequest,
  type KioskOrderResult,
  type TrackedOrder,
} from "./kioskOrders";
import { getLanBus } from "../shell/lanBus";
import {
  forceOfflineQueueSync,
  offlineQueue,
  startOfflineQueueSync,
  stopOfflineQueueSync,
} from "./offlineQueueSync";
import { normalizePagerNumber, type RpcClient } from "./orderCommit";
import {
  recordOrderLanguage,
  refreshTrackedOrder,
  startLanResend,
  startRecoveryReport,
  TRACKED_ORDER_PERIOD_MS,
} from "./orderLoops";

export { normalizePagerNumber };
export type { KioskOrderRequest, KioskOrderResult, TrackedOrder };

export type DiningOption = "dine-in" | "takeout" | null;

export interface KioskOrderContextValue {
  activeOrder: TrackedOrder | null;
  setActiveOrder: (order: TrackedOrder | null) => void;
  clearActiveOrder: () => void;
  createKioskOrder: (request: KioskOrderRequest) => Promise<KioskOrderResult>;
  /**
   * Whether the offline queue could still take this order (asked before an
   * offline charge, which is only kept by queueing its order).
   */
  canQueueOffline: (request: KioskOrderRequest) => boolean;
  isCreating: boolean;
  diningOption: DiningOption;
  setDiningOption: (value: DiningOption) => void;
  resetDiningOption: () => void;
  pagerNumber: string | null;
  setPagerNumber: (text: string | null) => void;
}

const KioskOrderContext = createContext<KioskOrderContextValue | null>(null);

function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function readOrderPrefix(): string {
  return readLocal("kiosk_order_prefix")?.trim() || "A";
}

function voucherSender(
  storeId: string | null,
  token: string | null,
  refusal: string,
): RecordOnlySender {
  return async (body) => {
    if (!storeId || !token || body.storeId !== storeId)
      return { data: null, error: { message: refusal } };
    const { data, error } = await supabase.functions.invoke("inumber-coupon", {
      body: { ...body, storeId, deviceOrderToken: token },
    });
    if (!error) return { data, error: null };
    // A refusal of the function carries its reason in the JSON body.
    let reason = error.message;
    try {
      const parsed = (await (error as { context?: Response }).context?.json()) as {
        error?: string;
      };
      if (parsed?.error) reason = parsed.error;
    } catch {
      // The generic message stays.
    }
    return { data: null, error: { message: reason } };
  };
}

export function OrderProvider({ children }: { children: ReactNode }) {
  const store = useOptionalStoreConnection();
  const connectivity = useOptionalConnectivity();
  const { lang } = useLanguage();
  const storeId = store?.resolvedStoreId ?? null;
  const token = store?.deviceOrderToken ?? null;
  const waitMinutes = store?.kioskOrderWaitMinutes ?? null;
  const online = connectivity?.state ?? "online";
  const client = store ? (supabase as unknown as RpcClient) : null;
  // Read by the replay loop at each run, so that it follows the monitor without a restart.
  const onlineRef = useRef(online);
  onlineRef.current = online;

  const [activeOrder, setActiveOrder] = useState<TrackedOrder | null>(null);
  const [isCreating, setIsCreating] = useState(false);
  const [diningOption, setDiningOption] = useState<DiningOption>(null);
  const [pagerNumber, setPager] = useState<string | null>(null);
  const activeRef = useRef<TrackedOrder | null>(null);
  activeRef.current = activeOrder;

  const clearActiveOrder = useCallback(() => setActiveOrder(null), []);
  const resetDiningOption = useCallback(() => {
    setDiningOption(null);
    setPager(null);
  }, []);
  const setPagerNumber = useCallback(
    (text: string | null) => setPager(normalizePagerNumber(text)),
    [],
  );

  // The bus is built when the provider mounts, so an offline staff call finds it.
  useEffect(() => {
    getLanBus();
  }, []);

  const createKioskOrder = useCallback(
    async (request: KioskOrderRequest): Promise<KioskOrderResult> => {
      setIsCreating(true);
      const language = lang;
      try {
        return await createKioskOrderWith(
          {
            client,
            storeId,
            deviceOrderToken: token,
            waitMinutes,
            connectivity: online,
            language,
            orderPrefix: readOrderPrefix(),
            orderNoBase: readOrderNoBase(),
            queue: offlineQueue(),
            getBus: getLanBus,
            setActiveOrder,
            recordLanguage: (orderId) =>
              void recordOrderLanguage(client, {
                storeId: storeId ?? "",
                orderId,
                language,
                deviceOrderToken: token,
              }),
            recordVoucher: recordInumberRedemption,
            sender: voucherSender(storeId, token, "INUMBER_RECORD_ONLY_DEVICE_CONTEXT_REQUIRED"),
          },
          request,
        );
      } finally {
        setIsCreating(false);
      }
    },
    [client, storeId, token, waitMinutes, online, lang],
  );

  const canQueueOffline = useCallback(
    (request: KioskOrderRequest) =>
      queueCanTakeOrder(
        { storeId, deviceOrderToken: token, orderPrefix: readOrderPrefix(), queue: offlineQueue() },
        request,
      ),
    [storeId, token],
  );

  useOrderAutomation({ createKioskOrder, canQueueOffline, connectivity: online });

  // Offline replay.
  useEffect(() => {
    if (!client || !storeId) return;
    startOfflineQueueSync(
      (entry) =>
        replayQueuedOrder(
          {
            client,
            currentStoreId: storeId,
            currentToken: token,
            waitMinutes,
            orderNoBase: readOrderNoBase(),
            recordVoucher: recordInumberRedemption,
            sender: voucherSender(storeId, token, "INUMBER_RECORD_ONLY_DEVICE_CONTEXT_REQUIRED"),
            redeemGroups: (orderId, orderStore, batch) => {
              if (!token) return;
              void applyDiscountGroupRedemptions(
                {
                  rpc: (n, a) => client.rpc(n, a),
                  storeId: orderStore,
                  deviceOrderToken: token,
                  orderId,
                  batch,
                },
                { recordIncident: recordTerminalIncident },
              );
            },
          },
          entry,
        ),
      () => console.info("[Kiosk 오프라인 큐] 동기화 완료"),
      { backendOffline: () => onlineRef.current === "offline" },
    );
    const count = offlineQueue().getOfflineQueueEntries().length;
    if (count > 0)
      console.info(
        `[Kiosk 오프라인 큐] 미동기화 주문 ${count}건 — 네트워크 확인 후 자동 동기화 예정`,
      );
    return stopOfflineQueueSync;
  }, [client, storeId, token, waitMinutes]);

  // Resend to the point-of-sale terminal and its acknowledgements.
  useEffect(() => {
    if (!storeId) return;
    return startLanResend(storeId, offlineQueue());
  }, [storeId]);

  // Report of stopped orders.
  useEffect(() => {
    if (!client || !storeId || !token) return;
    return startRecoveryReport(client, storeId, token, offlineQueue());
  }, [client, storeId, token]);

  // Record-only voucher retry while the back end can be reached.
  useEffect(() => {
    if (!client || !storeId || !token || online === "offline") return;
    startInumberRecordOnlyRetry(
      voucherSender(storeId, token, "INUMBER_RECORD_ONLY_STORE_CONTEXT_MISMATCH"),
    );
    return stopInumberRecordOnlyRetry;
  }, [client, storeId, token, online]);

  // The back end is back: replay at once.
  const previous = useRef(online);
  useEffect(() => {
    const was = previous.current;
    previous.current = online;
    if (was !== "offline" || online !== "online") return;
    console.info("[Kiosk] Supabase 복구 감지 — 오프라인 큐 즉시 동기화 트리거");
    forceOfflineQueueSync().catch((e: unknown) =>
      console.warn("[Kiosk 오프라인 큐] 복구 동기화 실패", e),
    );
    triggerInumberRecordOnlyRetry();
  }, [online]);

  // The tracked order: every 10 s and when the page becomes visible.
  const activeKey = activeOrder ? `${activeOrder.clientOrderId}|${activeOrder.id !== ""}` : "";
  useEffect(() => {
    if (!client || !storeId || !token || !activeKey) return;
    const refresh = async () => {
      const asked = activeRef.current;
      if (!asked?.clientOrderId) return;
      const update = await refreshTrackedOrder(client, storeId, token, asked);
      if (!update) return;
      setActiveOrder((current) =>
        current && current.clientOrderId === asked.clientOrderId
          ? { ...current, ...update }
          : current,
      );
    };
    const onVisible = () => {
      if (document.visibilityState === "visible") void refresh();
    };
    const timer = setInterval(() => void refresh(), TRACKED_ORDER_PERIOD_MS);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [client, storeId, token, activeKey]);

  const value = useMemo(
    () => ({
      activeOrder,
      setActiveOrder,
      clearActiveOrder,
      createKioskOrder,
      canQueueOffline,
      isCreating,
      diningOption,
      setDiningOption,
      resetDiningOption,
      pagerNumber,
      setPagerNumber,
    }),
    [
      activeOrder,
      clearActiveOrder,
      createKioskOrder,
      canQueueOffline,
      isCreating,
      diningOption,
      resetDiningOption,
      pagerNumber,
      setPagerNumber,
    ],
  );
  return <KioskOrderContext.Provider value={value}>{children}</KioskOrderContext.Provider>;
}

export function useKioskOrder(): KioskOrderContextValue {
  const value = useContext(KioskOrderContext);
  if (!value) throw new Error("useKioskOrder must be used within OrderProvider");
  return value;
}
