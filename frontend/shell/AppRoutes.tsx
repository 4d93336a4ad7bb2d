import { Route, Routes } from "react-router";
import { useStoreClosing } from "../ordering/StoreClosingProvider";
import { CompleteScreen } from "../ordering/CompleteScreen";
import { IdleScreen } from "../ordering/IdleScreen";
import { MenuScreen } from "../ordering/MenuScreen";
import { KioskLayout } from "./layout/KioskLayout";

// The screens behind these paths belong to the ordering, checkout and
// administration front ends; a path whose screen is not part of this build
// renders nothing of its own.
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
        <Route path="/payment" element={null} />
      </Route>
      <Route path="/complete" element={<CompleteScreen />} />
    </Routes>
  );
}
