// Which menus earn stamps (and may be paid by a stamp reward coupon), as the
// checkout reads it when it opens and around the stamp coupon dialog.

import { field, rpcWithDeviceCredential, type Rpc } from "./dialog/backend";

/** The stamp-eligible menu ids; null when the policy could not be read. */
export async function loadStampCheckoutPolicy(
  rpc: Rpc,
  storeId: string | null,
  deviceOrderToken: string | null,
): Promise<string[] | null> {
  try {
    const { data, error } = await rpcWithDeviceCredential(
      rpc,
      "terminal_get_stamp_checkout_policy",
      { p_store_id: storeId, p_device_order_token: deviceOrderToken },
      {},
    );
    const ids = field(data, "eligible_menu_ids");
    if (error || !Array.isArray(ids)) return null;
    return ids.filter((id): id is string => typeof id === "string");
  } catch {
    return null;
  }
}
