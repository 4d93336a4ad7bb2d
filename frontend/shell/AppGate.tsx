import { CartContext, type CartStore } from "../ordering/cartStore";
import { StoreClosingProvider } from "../ordering/StoreClosingProvider";
import { OfflineQueueBanner } from "../reconciliation/OfflineQueueBanner";
import { OrderProvider } from "../reconciliation/OrderProvider";
import { AppRoutes } from "./AppRoutes";
import { StatusStripProvider } from "./layout/StatusStrip";
import { LegacyUpgradeScreen } from "./screens/LegacyUpgradeScreen";
import { useStoreConnection } from "./storeConnection/StoreConnectionProvider";

export function AppGate({ cartStore }: { cartStore: CartStore }) {
  const { resolvedStoreId, requiresCredentialUpgrade } = useStoreConnection();
  if (requiresCredentialUpgrade || resolvedStoreId === null) {
    return <LegacyUpgradeScreen />;
  }
  return (
    <StoreClosingProvider storeId={resolvedStoreId}>
      <OrderProvider>
        <CartContext.Provider value={cartStore}>
          <StatusStripProvider strip={<OfflineQueueBanner />}>
            <AppRoutes />
          </StatusStripProvider>
        </CartContext.Provider>
      </OrderProvider>
    </StoreClosingProvider>
  );
}
