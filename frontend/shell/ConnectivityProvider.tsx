import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { BACKEND_URL, PUBLISHABLE_KEY } from "./config";
import {
  FORCE_OFFLINE_KEY,
  createConnectivityManager,
  createSupabaseProber,
  readForceOfflineFlag,
  writeForceOfflineFlag,
  type ConnectivityManager,
  type ConnectivityState,
  type Prober,
} from "./connectivity";

export interface ConnectivityContextValue {
  state: ConnectivityState;
  isForcedOffline: boolean;
  setForceOffline: (flag: boolean) => void;
}

const ConnectivityContext = createContext<ConnectivityContextValue | null>(null);

export function ConnectivityProvider({
  children,
  prober,
}: {
  children: ReactNode;
  prober?: Prober;
}) {
  const [state, setState] = useState<ConnectivityState>("online");
  const [isForcedOffline, setIsForcedOffline] = useState<boolean>(() => readForceOfflineFlag());
  const managerRef = useRef<ConnectivityManager | null>(null);
  const proberRef = useRef(prober);

  useEffect(() => {
    const manager = createConnectivityManager({
      prober:
        proberRef.current ?? createSupabaseProber({ url: BACKEND_URL, anonKey: PUBLISHABLE_KEY }),
    });
    managerRef.current = manager;
    if (readForceOfflineFlag()) manager.setForceOffline(true);
    const unsubscribe = manager.subscribe((next) => setState(next));
    manager.start();
    setState(manager.getState());

    const onStorage = (event: StorageEvent) => {
      if (event.key !== FORCE_OFFLINE_KEY) return;
      const flag = event.newValue === "1";
      manager.setForceOffline(flag);
      setIsForcedOffline(flag);
    };
    window.addEventListener("storage", onStorage);
    return () => {
      manager.stop();
      unsubscribe();
      window.removeEventListener("storage", onStorage);
      if (managerRef.current === manager) managerRef.current = null;
    };
  }, []);

  const setForceOffline = useCallback((flag: boolean) => {
    writeForceOfflineFlag(flag);
    managerRef.current?.setForceOffline(flag);
    setIsForcedOffline(flag);
  }, []);

  const value = useMemo(
    () => ({ state, isForcedOffline, setForceOffline }),
    [state, isForcedOffline, setForceOffline],
  );
  return <ConnectivityContext.Provider value={value}>{children}</ConnectivityContext.Provider>;
}

export function useOptionalConnectivity(): ConnectivityContextValue | null {
  return useContext(ConnectivityContext);
}

export function useConnectivity(): ConnectivityContextValue {
  const value = useContext(ConnectivityContext);
  if (!value) throw new Error("useConnectivity must be inside ConnectivityProvider");
  return value;
}

export function useConnectivityState(): ConnectivityState {
  return useConnectivity().state;
}
