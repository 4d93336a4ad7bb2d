// What the dialogs' tests put in place of the shell's back-end client:
//   vi.mock("../../shell/backendClient", () => import("../testing/backendClientStandIn"));
// and then `standIn.backend = new DialogBackend()`.
import type { DialogBackend } from "./dialogBackend";

export const standIn: { backend: DialogBackend | null } = { backend: null };

export const supabase = new Proxy(
  {},
  {
    get(_target, key) {
      if (!standIn.backend) throw new Error("no stand-in back end set");
      return standIn.backend[key as keyof DialogBackend];
    },
  },
);

export const readStoredStoreIdForHeader = (): string | null =>
  window.localStorage.getItem("kiosk_store_id");
