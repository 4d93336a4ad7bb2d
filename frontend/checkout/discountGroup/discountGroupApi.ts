// The discount-group calls the checkout makes around the dialog: the store's
// groups, and the codes an order used once it is committed.

import type { DiscountGroup, DiscountGroupEntry } from "../../shared/discountGroups";
import { errorMessage, field, textField, type Rpc } from "../dialog/backend";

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
  if (error) throw new Error(errorMessage(error, "DISCOUNT_GROUP_LIST_FAILED"));
  return (Array.isArray(data) ? data : [])
    .map(asGroup)
    .filter((g): g is DiscountGroup => g !== null);
}

export interface RedemptionBatch {
  groupId: string;
  orderId: string;
  /** The capped entries the order was charged with. */
  entries: readonly DiscountGroupEntry[];
  storeId: string;
  deviceOrderToken: string;
}

export type RedemptionOutcome =
  | { ok: true; applied: number; duplicates: number }
  | { ok: false; error: string; code: string | null };

/**
 * Records the codes of a committed order. Sending the same batch again (after
 * a lost reply) is harmless: the back end answers the recorded codes as
 * duplicates.
 */
export async function applyDiscountGroupRedemptions(
  rpc: Rpc,
  batch: RedemptionBatch,
): Promise<RedemptionOutcome> {
  const { data, error } = await rpc("terminal_apply_discount_group_redemptions", {
    p_group_id: batch.groupId,
    p_order_id: batch.orderId,
    p_redemptions: batch.entries.map((e) => ({
      code: e.code,
      redeemed_amount: e.discount,
      authorization_token: e.authorizationToken,
    })),
    p_store_id: batch.storeId,
    p_device_order_token: batch.deviceOrderToken,
    p_device_type: "kiosk",
  });
  if (error)
    return {
      ok: false,
      error: errorMessage(error, "DISCOUNT_GROUP_REDEMPTION_FAILED"),
      code: null,
    };
  if (!field(data, "success")) {
    return {
      ok: false,
      error: textField(data, "error") ?? "DISCOUNT_GROUP_REDEMPTION_FAILED",
      code: textField(data, "code"),
    };
  }
  const count = (key: string) =>
    typeof field(data, key) === "number" ? (field(data, key) as number) : 0;
  return { ok: true, applied: count("applied"), duplicates: count("duplicates") };
}
