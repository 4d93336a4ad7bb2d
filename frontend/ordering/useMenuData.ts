// The menu screen's data hooks: thin React wrappers of the controllers, wired to
// the shared back-end client and the realtime broker.

import { useEffect, useState } from "react";
import { supabase } from "../shell/backendClient";
import { useRealtimeBroker } from "../shell/RealtimeBrokerProvider";
import {
  EMPTY_MENU_STATE,
  MenuDataController,
  type ChangeSource,
  type MenuDataState,
} from "./menuDataController";
import { TakeoutPricingController, type TakeoutPricingState } from "./takeoutPricing";

// The shared menu reads load on demand, the first time a load runs.
const loadAccess = () => import("./menuAccess");

export function useMenuData(storeId: string | null): MenuDataState {
  const broker = useRealtimeBroker() as unknown as ChangeSource;
  const [state, setState] = useState<MenuDataState>(EMPTY_MENU_STATE);
  const [controller] = useState(
    () =>
      new MenuDataController({ client: supabase, changes: broker, loadAccess, publish: setState }),
  );
  useEffect(() => {
    controller.setStore(storeId);
  }, [controller, storeId]);
  useEffect(() => () => controller.dispose(), [controller]);
  return state;
}

export function useTakeoutPricing(storeId: string | null): TakeoutPricingState {
  const broker = useRealtimeBroker() as unknown as ChangeSource;
  const [state, setState] = useState<TakeoutPricingState>({
    priceMap: new Map(),
    status: "loading",
  });
  const [controller] = useState(
    () =>
      new TakeoutPricingController({
        client: supabase,
        changes: broker,
        loadAccess,
        publish: setState,
      }),
  );
  useEffect(() => {
    controller.setStore(storeId);
    return () => controller.dispose();
  }, [controller, storeId]);
  return state;
}
