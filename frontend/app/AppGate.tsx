import type { ReactNode } from "react";
import { useLocation } from "react-router";
import { AdminPopup, type PrintSettingsStore } from "../admin/AdminPopup";
import { AppUpdater } from "../admin/AppUpdater";
import { DeviceReporters } from "../admin/DeviceReporters";
import { CartContext, type CartStore } from "../ordering/cartStore";
import { StoreClosingProvider, useStoreClosing } from "../ordering/StoreClosingProvider";
import { PrinterSettingsPanel } from "../printing/PrinterSettingsPanel";
import { loadPrintSettings, savePrintSettings } from "../printing/printSettings";
import { ScannerSettingsPanel } from "../printing/ScannerSettingsPanel";
import { OfflineQueueBanner } from "../reconciliation/OfflineQueueBanner";
import { OrderProvider, useKioskOrder } from "../reconciliation/OrderProvider";
import { useCriticalWorkActive } from "../shell/criticalWork";
import { getLanBus } from "../shell/lanBus";
import { CustomerCartContext } from "../shell/layout/customerCart";
import type { LanStaffCallSender } from "../shell/layout/StaffCall";
import { StatusStripProvider } from "../shell/layout/StatusStrip";
import { RecoveryStaffCall } from "../shell/recovery/RecoveryStaffCall";
import { RenderRecovery } from "../shell/recovery/RenderRecovery";
import { LegacyUpgradeScreen } from "../shell/screens/LegacyUpgradeScreen/LegacyUpgradeScreen";
import { useStoreConnection } from "../shell/storeConnection/StoreConnectionProvider";
import { AppRoutes } from "./AppRoutes";
import { useClosedRoutes } from "./closedRoutes";

const sendOnPosBus: LanStaffCallSender = (payload) => getLanBus().send("staff_call", payload);
const noOrderToForget = () => undefined;
const PRINT_SETTINGS: PrintSettingsStore = { load: loadPrintSettings, save: savePrintSettings };

/**
 * The kiosk's updater installs only where no customer can be cut off: on the
 * idle screen or the store-closed screen, with nothing of a sale in flight.
 */
function KioskUpdater() {
  const { pathname } = useLocation();
  const { isClosed } = useStoreClosing();
  const closedScreen = useClosedRoutes(isClosed, pathname) && !pathname.startsWith("/admin");
  const busy = useCriticalWorkActive();
  return <AppUpdater isIdle={!busy && (pathname === "/" || closedScreen)} />;
}

export function AppGate({ cartStore }: { cartStore: CartStore }) {
  const { resolvedStoreId, requiresCredentialUpgrade } = useStoreConnection();
  const busy = useCriticalWorkActive();
  if (requiresCredentialUpgrade || resolvedStoreId === null) {
    return (
      <RenderRecovery key="credential" branch="credential screens" onReset={noOrderToForget}>
        <AppUpdater isIdle={!busy} />
        <LegacyUpgradeScreen />
      </RenderRecovery>
    );
  }
  // The outer guard catches a failure of the providers themselves: they are
  // drawn anew, so the active order starts empty, and the cart, which lives above
  // them, is emptied here.
  return (
    <RenderRecovery
      key="kiosk"
      branch="kiosk"
      onReset={() => cartStore.clear()}
      staffCall={<RecoveryStaffCall sendLan={sendOnPosBus} />}
    >
      <StoreClosingProvider storeId={resolvedStoreId}>
        <OrderProvider>
          <CartContext.Provider value={cartStore}>
            <CustomerCartContext.Provider value={cartStore}>
              <StatusStripProvider strip={<OfflineQueueBanner />}>
                <KioskScreens cartStore={cartStore}>
                  <AdminPopup
                    printSettings={PRINT_SETTINGS}
                    printerPanel={<PrinterSettingsPanel />}
                    scannerPanel={<ScannerSettingsPanel />}
                  />
                  <KioskUpdater />
                  <DeviceReporters />
                  <AppRoutes />
                </KioskScreens>
              </StatusStripProvider>
            </CustomerCartContext.Provider>
          </CartContext.Provider>
        </OrderProvider>
      </StoreClosingProvider>
    </RenderRecovery>
  );
}

/**
 * The guard of the screens, inside the order provider: a failing screen leaves
 * the provider's commit, queue and bus running and forgets the customer's order
 * as the idle countdown does, the cart and the active order.
 */
function KioskScreens({ cartStore, children }: { cartStore: CartStore; children: ReactNode }) {
  const { clearActiveOrder } = useKioskOrder();
  return (
    <RenderRecovery
      branch="kiosk screens"
      onReset={() => {
        cartStore.clear();
        clearActiveOrder();
      }}
      staffCall={<RecoveryStaffCall sendLan={sendOnPosBus} />}
    >
      {children}
    </RenderRecovery>
  );
}
