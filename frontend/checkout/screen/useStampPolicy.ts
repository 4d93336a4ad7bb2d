// Which menus earn stamps, as the back end's stamp policy says: read when the
// checkout opens and again whenever the stamp dialog opens or closes.

import { useCallback, useEffect, useRef, useState } from "react";
import { supabase } from "../../shell/backendClient";

export interface StampPolicyState {
  /** Null while no policy has been read, or when the last read failed. */
  eligible: ReadonlySet<string> | null;
  loading: boolean;
  reload: () => void;
}

/** The store and its credential name the kiosk to the back end, which answers only a paired kiosk. */
export function useStampPolicy(storeId: string | null, token: string | null): StampPolicyState {
  const [eligible, setEligible] = useState<ReadonlySet<string> | null>(null);
  const [loading, setLoading] = useState(true);
  const epoch = useRef(0);

  const reload = useCallback(() => {
    const mine = ++epoch.current;
    setLoading(true);
    Promise.resolve(
      supabase.rpc("terminal_get_stamp_checkout_policy", {
        p_store_id: storeId,
        p_device_order_token: token,
      }),
    )
      .then(({ data, error }) => {
        if (mine !== epoch.current) return;
        const ids = (data as { eligible_menu_ids?: unknown } | null)?.eligible_menu_ids;
        setEligible(
          !error && Array.isArray(ids)
            ? new Set(ids.filter((id): id is string => typeof id === "string"))
            : null,
        );
      })
      .catch(() => {
        if (mine === epoch.current) setEligible(null);
      })
      .finally(() => {
        if (mine === epoch.current) setLoading(false);
      });
  }, [storeId, token]);

  useEffect(() => {
    reload();
    return () => {
      epoch.current += 1;
    };
  }, [reload]);

  return { eligible, loading, reload };
}
