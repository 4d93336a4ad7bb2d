// The administration rig of the front-end tests: a connected kiosk, the store's
// three staff members and their PIN checks, for the admin and refund screens.

import type { ReactNode } from "react";
import { vi } from "vitest";
import { supabase, type BackendClient } from "../../shell/backendClient";
import { fakeBackend, type Reply } from "../../shell/testing/fakeBackend";
import { renderKiosk } from "../../shell/testing/renderKiosk";

export const STORE = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
export const STORE_NAME = "테스트 매장";
export const DEVICE_TOKEN = "ab".repeat(32);

export const OWNER = { id: "11111111-1111-4111-8111-111111111111", name: "점주", role: "owner" };
export const MANAGER = {
  id: "22222222-2222-4222-8222-222222222222",
  name: "매니저",
  role: "manager",
};
export const CASHIER = { id: "33333333-3333-4333-8333-333333333333", name: "캐셔", role: "staff" };

/** A connected kiosk as the store connection restores it at start, offline so no check runs. */
export function seedConnectedKiosk(storeId = STORE): void {
  localStorage.setItem("kiosk_store_id", storeId);
  localStorage.setItem("kiosk_store_name", STORE_NAME);
  localStorage.setItem("kiosk_device_order_token", DEVICE_TOKEN);
  localStorage.setItem(
    "kiosk_device_order_token_expires_at",
    new Date(Date.now() + 30 * 86_400_000).toISOString(),
  );
  vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
}

export type RpcHandler = (name: string, args: Record<string, unknown>) => Promise<Reply>;

export interface StaffRpcOptions {
  /** How long an operator proof lasts (default 15 minutes). */
  expiresInMs?: number;
  /** Members listed beside the three, e.g. one no longer active; they have no PIN. */
  formerStaff?: Record<string, unknown>[];
  /** The operator proof a passed check answers; "" for a check that answers none. */
  operatorToken?: string;
}

/** The staff list and PIN checks of a store with the three members above. */
export function staffRpc(pins: Record<string, string>, options: StaffRpcOptions = {}): RpcHandler {
  const { expiresInMs = 15 * 60_000, formerStaff = [], operatorToken = "cd".repeat(32) } = options;
  return async (name, args) => {
    if (name === "get_store_staff_list") {
      return {
        data: [OWNER, MANAGER, CASHIER, ...formerStaff].map((s) => ({
          avatar: null,
          is_active: true,
          ...s,
        })),
        error: null,
      };
    }
    if (name === "verify_staff_pin") {
      const member = [OWNER, MANAGER, CASHIER].find((s) => s.id === args.p_staff_id);
      if (!member || pins[member.id] !== args.p_pin) {
        return { data: { success: false, error: "PIN 번호가 일치하지 않습니다." }, error: null };
      }
      return {
        data: {
          success: true,
          staff: { ...member, avatar: null, is_active: true },
          operator_token: operatorToken,
          expires_at: new Date(Date.now() + expiresInMs).toISOString(),
          device_id: args.p_device_id,
        },
        error: null,
      };
    }
    // The point-of-sale address lookup of the store connection.
    if (name === "terminal_get_pos_lan_address") return { data: "", error: null };
    return { data: null, error: { code: "PGRST202", message: "no such procedure" } };
  };
}

/**
 * Renders `ui` inside the store connection, with a fake back end answering
 * `rpc`, also for the screens that use the page's shared client.
 */
export function renderConnected(
  ui: (client: BackendClient) => ReactNode,
  rpc: RpcHandler,
  path = "/",
) {
  const backend = fakeBackend({ rpc });
  vi.spyOn(supabase, "rpc").mockImplementation(backend.client.rpc as never);
  const view = renderKiosk(ui(backend.client), { at: path, a11y: false, backend });
  return { ...view, backend };
}
