import { useCallback, useEffect, useRef, useState } from "react";
import { supabase } from "../shell/backendClient";
import { BANNER_REFRESH_MS, getActiveBanners, toBannerSlide, type BannerSlide } from "./banners";

export interface DisplayBannersState {
  banners: BannerSlide[];
  isLoading: boolean;
  error: string | null;
  refetch: () => Promise<void>;
}

/** The kiosk banners live for the store, refreshed every 120 s and when the page shows again. */
export function useDisplayBanners(
  storeId: string | null,
  options: { placement?: string | null } = {},
): DisplayBannersState {
  const placement = options.placement ?? null;
  const [banners, setBanners] = useState<BannerSlide[]>([]);
  const [isLoading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const epoch = useRef(0);

  const refetch = useCallback(async () => {
    const mine = ++epoch.current;
    setLoading(true);
    setError(null);
    try {
      const rows = await getActiveBanners("kiosk", supabase, { storeId, placement });
      if (mine === epoch.current) setBanners(rows.map(toBannerSlide));
    } catch (e) {
      if (mine === epoch.current) {
        setError(e instanceof Error ? e.message : String(e));
        setBanners([]);
      }
    }
    if (mine === epoch.current) setLoading(false);
  }, [storeId, placement]);

  useEffect(() => {
    void refetch();
    const timer = setInterval(() => void refetch(), BANNER_REFRESH_MS);
    const onVisible = () => {
      if (document.visibilityState === "visible") void refetch();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      epoch.current += 1;
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [refetch]);

  return { banners, isLoading, error, refetch };
}
