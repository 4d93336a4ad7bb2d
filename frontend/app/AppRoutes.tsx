import { useCallback } from "react";
import { Route, Routes, useLocation } from "react-router";
import { AdminScreen } from "../admin/AdminScreen";
import { ClosedScreen } from "../admin/ClosedScreen";
import { RefundScreen } from "../refund/RefundScreen";
import { useCart } from "../ordering/cartStore";
import { CompleteScreen } from "../ordering/CompleteScreen";
import { IdleScreen } from "../ordering/IdleScreen/IdleScreen";
import { MenuScreen } from "../ordering/MenuScreen/MenuScreen";
import { useStoreClosing } from "../ordering/StoreClosingProvider";
import { CompletionPrinting } from "../printing/CompletionPrinting";
import { useKioskOrder } from "../reconciliation/OrderProvider";
import { useClosedRoutes } from "./closedRoutes";
import { CheckoutRoute } from "./CheckoutRoute";
import { KioskLayout } from "../shell/layout/KioskLayout";

function StoreClosed() {
  const { closing } = useStoreClosing();
  const { clear } = useCart();
  const { clearActiveOrder } = useKioskOrder();
  const forgetSale = useCallback(() => {
    clear();
    clearActiveOrder();
  }, [clear, clearActiveOrder]);
  return <ClosedScreen closing={closing} onShown={forgetSale} />;
}

/** The administration screen, shown the closing while it keeps the store closed. */
function Admin() {
  const { closing, isClosed } = useStoreClosing();
  return <AdminScreen closing={isClosed ? closing : null} refundPath="/admin/refund" />;
}

// The refund screen stays reachable while the store is closed.
export function AppRoutes() {
  const { isClosed } = useStoreClosing();
  const { pathname } = useLocation();
  const closedRoutes = useClosedRoutes(isClosed, pathname);
  if (closedRoutes) {
    return (
      <Routes>
        <Route path="/admin" element={<Admin />} />
        <Route path="/admin/refund" element={<RefundScreen />} />
        <Route path="*" element={<StoreClosed />} />
      </Routes>
    );
  }
  return (
    <Routes>
      <Route path="/" element={<IdleScreen />} />
      <Route path="/admin" element={<Admin />} />
      <Route path="/admin/refund" element={<RefundScreen />} />
      <Route element={<KioskLayout />}>
        <Route path="/menu" element={<MenuScreen />} />
        <Route path="/payment" element={<CheckoutRoute />} />
      </Route>
      <Route path="/complete" element={<CompleteScreen printing={CompletionPrinting} />} />
    </Routes>
  );
}
