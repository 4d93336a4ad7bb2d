// The discount-group call the checkout makes before the dialog: the store's
// groups. (An order's codes are recorded by shared/discountGroupRedemption.ts.)

import type { DiscountGroup } from "../../shared/discountGroups";
import { errorText } from "../../shell/errorText";
import { textField, type Rpc } from "../dialog/backend";

function asGroup(row: unknown): DiscountGroup | null {
  const id = textField(row, "id");
  if (!id) return null;
  return {
    id,
    name: textField(row, "name") ?? "",
    description: textField(row, "description"),
    icon_emoji: textField(row, "icon_emoji"),
    icon_image_url: textField(row, "icon_image_url"),
    auth_method: textField(row, "auth_method") ?? "number",
  };
}

/** The store's active groups; fails with the back end's message. */
export async function listActiveDiscountGroups(
  rpc: Rpc,
  storeId: string,
  deviceOrderToken: string,
): Promise<DiscountGroup[]> {
  const { data, error } = await rpc("terminal_list_active_discount_groups", {
    p_store_id: storeId,
    p_device_order_token: deviceOrderToken,
    p_device_type: "kiosk",
  });
  if (error) throw new Error(errorText(error, { fallback: "DISCOUNT_GROUP_LIST_FAILED" }));
  return (Array.isArray(data) ? data : [])
    .map(asGroup)
    .filter((g): g is DiscountGroup => g !== null);
}
