import { CartContext, type CartStore } from "../ordering/cartStore";
import { StoreClosingProvider } from "../ordering/StoreClosingProvider";
import { OrderProvider } from "../reconciliation/OrderProvider";
import { AppRoutes } from "./AppRoutes";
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
          <AppRoutes />
        </CartContext.Provider>
      </OrderProvider>
    </StoreClosingProvider>
  );
}
