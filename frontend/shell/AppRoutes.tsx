import { Route, Routes } from "react-router";
import { RefundScreen } from "../admin/refund/RefundScreen";
import { CompleteScreen } from "../ordering/CompleteScreen";
import { IdleScreen } from "../ordering/IdleScreen";
import { MenuScreen } from "../ordering/MenuScreen";
import { useStoreClosing } from "../ordering/StoreClosingProvider";
import { CompletionPrinting } from "../printing/CompletionPrinting";
import { KioskLayout } from "./layout/KioskLayout";

// The checkout and the administration screen are not part of this build; their
// paths render nothing of their own. The refund screen stays reachable while
// the store is closed.
export function AppRoutes() {
  const { isClosed } = useStoreClosing();
  if (isClosed) {
    return (
      <Routes>
        <Route path="/admin" element={null} />
        <Route path="/admin/refund" element={<RefundScreen />} />
        <Route path="*" element={null} />
      </Routes>
    );
  }
  return (
    <Routes>
      <Route path="/" element={<IdleScreen />} />
      <Route path="/admin" element={null} />
      <Route path="/admin/refund" element={<RefundScreen />} />
      <Route element={<KioskLayout />}>
        <Route path="/menu" element={<MenuScreen />} />
        <Route path="/payment" element={null} />
      </Route>
      <Route path="/complete" element={<CompleteScreen printing={CompletionPrinting} />} />
    </Routes>
  );
}
