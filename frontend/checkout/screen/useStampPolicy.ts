// Which menus earn stamps, as the back end's stamp policy says: read when the
// checkout opens and again whenever the stamp dialog opens or closes.

import { useCallback, useEffect, useRef, useState } from "react";
import { backendRpc } from "../dialog/backend";
import { loadStampCheckoutPolicy } from "../stampPolicy";

export interface StampPolicyState {
  /** Null while no policy has been read, or when the last read failed. */
  eligible: ReadonlySet<string> | null;
  loading: boolean;
  reload: () => void;
}

export function useStampPolicy(storeId: string | null, token: string | null): StampPolicyState {
  const [eligible, setEligible] = useState<ReadonlySet<string> | null>(null);
  const [loading, setLoading] = useState(true);
  const epoch = useRef(0);

  const reload = useCallback(() => {
    const mine = ++epoch.current;
    setLoading(true);
    void loadStampCheckoutPolicy(backendRpc, storeId, token).then((ids) => {
      if (mine !== epoch.current) return;
      setEligible(ids ? new Set(ids) : null);
      setLoading(false);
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
