// The store's active discount groups, read while the kiosk is online.

import { useEffect, useState } from "react";
import { supabase } from "../../shell/backendClient";
import type { DiscountGroup } from "../../shared/discountGroups";

function readGroups(data: unknown): DiscountGroup[] {
  if (!Array.isArray(data)) return [];
  return data
    .filter((g): g is Record<string, unknown> => !!g && typeof g === "object")
    .filter((g) => typeof g.id === "string" && typeof g.name === "string")
    .map((g) => ({
      id: g.id as string,
      name: g.name as string,
      description: typeof g.description === "string" ? g.description : null,
      icon_emoji: typeof g.icon_emoji === "string" ? g.icon_emoji : null,
      icon_image_url: typeof g.icon_image_url === "string" ? g.icon_image_url : null,
      auth_method: typeof g.auth_method === "string" ? g.auth_method : "number",
    }));
}

export function useDiscountGroups(storeId: string | null, token: string | null): DiscountGroup[] {
  const [groups, setGroups] = useState<DiscountGroup[]>([]);
  useEffect(() => {
    if (!storeId || !token) return;
    let current = true;
    Promise.resolve(
      supabase.rpc("terminal_list_active_discount_groups", {
        p_store_id: storeId,
        p_device_order_token: token,
        p_device_type: "kiosk",
      }),
    )
      .then(({ data, error }) => {
        if (!current) return;
        if (error) console.warn("[Kiosk] discount group list failed", error);
        else setGroups(readGroups(data));
      })
      .catch((error: unknown) => console.warn("[Kiosk] discount group list failed", error));
    return () => {
      current = false;
    };
  }, [storeId, token]);
  return groups;
}
