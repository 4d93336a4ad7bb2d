import { Route, Routes } from "react-router";
import { CompleteScreen } from "../ordering/CompleteScreen";
import { IdleScreen } from "../ordering/IdleScreen";
import { MenuScreen } from "../ordering/MenuScreen";
import { useStoreClosing } from "../ordering/StoreClosingProvider";
import { CompletionPrinting } from "../printing/CompletionPrinting";
import { CheckoutRoute } from "./CheckoutRoute";
import { KioskLayout } from "./layout/KioskLayout";

// The administration screens are not part of this build; their paths render
// nothing of their own.
export function AppRoutes() {
  const { isClosed } = useStoreClosing();
  if (isClosed) {
    return (
      <Routes>
        <Route path="/admin" element={null} />
        <Route path="/admin/refund" element={null} />
        <Route path="*" element={null} />
      </Routes>
    );
  }
  return (
    <Routes>
      <Route path="/" element={<IdleScreen />} />
      <Route path="/admin" element={null} />
      <Route path="/admin/refund" element={null} />
      <Route element={<KioskLayout />}>
        <Route path="/menu" element={<MenuScreen />} />
        <Route path="/payment" element={<CheckoutRoute />} />
      </Route>
      <Route path="/complete" element={<CompleteScreen printing={CompletionPrinting} />} />
    </Routes>
  );
}
