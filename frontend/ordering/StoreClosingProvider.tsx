import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { supabase } from "../shell/backendClient";
import { useRealtimeBroker } from "../shell/RealtimeBrokerProvider";
import type { ChangeSource } from "./menuDataController";
import { StoreClosingController, type StoreClosingState } from "./storeClosing";

const StoreClosingContext = createContext<StoreClosingState | null>(null);

export function StoreClosingProvider({
  storeId,
  children,
}: {
  storeId: string | null;
  children: ReactNode;
}) {
  const broker = useRealtimeBroker() as unknown as ChangeSource;
  const [state, setState] = useState<StoreClosingState>({
    closing: null,
    isClosed: false,
    isLoading: false,
  });
  const [controller] = useState(
    () => new StoreClosingController({ client: supabase, changes: broker, publish: setState }),
  );
  useEffect(() => {
    controller.setStore(storeId);
    return () => controller.dispose();
  }, [controller, storeId]);
  return <StoreClosingContext.Provider value={state}>{children}</StoreClosingContext.Provider>;
}

export function useStoreClosing(): StoreClosingState {
  const value = useContext(StoreClosingContext);
  if (!value) throw new Error("useStoreClosing must be used within StoreClosingProvider");
  return value;
}
