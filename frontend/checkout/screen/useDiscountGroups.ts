// The store's active discount groups, read while the kiosk is online.

import { useEffect, useState } from "react";
import type { DiscountGroup } from "../../shared/discountGroups";
import { backendRpc } from "../dialog/backend";
import { listActiveDiscountGroups } from "../discountGroup/discountGroupApi";

export function useDiscountGroups(storeId: string | null, token: string | null): DiscountGroup[] {
  const [groups, setGroups] = useState<DiscountGroup[]>([]);
  useEffect(() => {
    if (!storeId || !token) return;
    let current = true;
    listActiveDiscountGroups(backendRpc, storeId, token).then(
      (list) => {
        if (current) setGroups(list);
      },
      (error: unknown) => console.warn("[Kiosk] discount group list failed", error),
    );
    return () => {
      current = false;
    };
  }, [storeId, token]);
  return groups;
}
