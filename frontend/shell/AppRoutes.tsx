import { Route, Routes } from "react-router";
import { useStoreClosing } from "../ordering/StoreClosingProvider";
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
      <Route path="/" element={null} />
      <Route path="/admin" element={null} />
      <Route path="/admin/refund" element={null} />
      <Route element={<KioskLayout />}>
        <Route path="/menu" element={null} />
        <Route path="/payment" element={null} />
      </Route>
      <Route path="/complete" element={null} />
    </Routes>
  );
}
