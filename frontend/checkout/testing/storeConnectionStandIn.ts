// The store connection of the dialogs' tests:
//   vi.mock("../../shell/storeConnection/StoreConnectionProvider",
//           () => import("../testing/storeConnectionStandIn"));

export const TEST_STORE_ID = "6cebf258-e375-44b1-9b23-24cdb796384b";
export const TEST_DEVICE_TOKEN = "ab".repeat(32);

export function useStoreConnection() {
  return { resolvedStoreId: TEST_STORE_ID, deviceOrderToken: TEST_DEVICE_TOKEN };
}
