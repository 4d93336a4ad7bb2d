import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { supabase } from "./backendClient";
import { RealtimeBroker, type BrokerClient } from "./realtimeBroker";

const RealtimeBrokerContext = createContext<RealtimeBroker | null>(null);

export function RealtimeBrokerProvider({
  children,
  client,
}: {
  children: ReactNode;
  client?: BrokerClient;
}) {
  const [broker] = useState(
    () => new RealtimeBroker({ supabase: client ?? (supabase as unknown as BrokerClient) }),
  );
  // A disposed broker revives on its next use, so strict mode's extra unmount is harmless.
  useEffect(() => () => broker.dispose(), [broker]);
  return <RealtimeBrokerContext.Provider value={broker}>{children}</RealtimeBrokerContext.Provider>;
}

export function useRealtimeBroker(): RealtimeBroker {
  const broker = useContext(RealtimeBrokerContext);
  if (!broker) throw new Error("useRealtimeBroker must be used within RealtimeBrokerProvider");
  return broker;
}
