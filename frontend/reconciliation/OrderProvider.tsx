// The customer's current order as the screens see it: the dining choice, the
// pager number and the order being tracked on the completion screen. Committing
// orders and the reconciliation loops join this provider with the order commit.

import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

export type DiningOption = "dine-in" | "takeout" | null;

export interface TrackedOrder {
  id: string;
  orderNumber: string;
  status: string;
  estimatedTime: number | null;
  totalAmount: number;
  paymentMethod: string;
  clientOrderId: string;
}

export interface KioskOrderContextValue {
  activeOrder: TrackedOrder | null;
  setActiveOrder: (order: TrackedOrder | null) => void;
  clearActiveOrder: () => void;
  diningOption: DiningOption;
  setDiningOption: (value: DiningOption) => void;
  resetDiningOption: () => void;
  pagerNumber: string | null;
  setPagerNumber: (text: string | null) => void;
}

/** Digits only, at least 1, written back without leading zeros, at most three characters. */
export function normalizePagerNumber(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const t = value.trim();
  if (!/^[0-9]+$/.test(t)) return null;
  const n = Number.parseInt(t, 10);
  if (!Number.isSafeInteger(n) || n < 1) return null;
  const text = String(n);
  return text.length <= 3 ? text : null;
}

const KioskOrderContext = createContext<KioskOrderContextValue | null>(null);

export function OrderProvider({ children }: { children: ReactNode }) {
  const [activeOrder, setActiveOrder] = useState<TrackedOrder | null>(null);
  const [diningOption, setDiningOption] = useState<DiningOption>(null);
  const [pagerNumber, setPager] = useState<string | null>(null);
  const clearActiveOrder = useCallback(() => setActiveOrder(null), []);
  const resetDiningOption = useCallback(() => {
    setDiningOption(null);
    setPager(null);
  }, []);
  const setPagerNumber = useCallback(
    (text: string | null) => setPager(normalizePagerNumber(text)),
    [],
  );
  const value = useMemo(
    () => ({
      activeOrder,
      setActiveOrder,
      clearActiveOrder,
      diningOption,
      setDiningOption,
      resetDiningOption,
      pagerNumber,
      setPagerNumber,
    }),
    [activeOrder, clearActiveOrder, diningOption, resetDiningOption, pagerNumber, setPagerNumber],
  );
  return <KioskOrderContext.Provider value={value}>{children}</KioskOrderContext.Provider>;
}

export function useKioskOrder(): KioskOrderContextValue {
  const value = useContext(KioskOrderContext);
  if (!value) throw new Error("useKioskOrder must be used within OrderProvider");
  return value;
}
