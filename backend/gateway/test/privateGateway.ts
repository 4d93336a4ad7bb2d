import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import { loadConfig } from "../src/config.ts";
import { Gateway } from "../src/server.ts";
import { PUBLISHABLE_KEY } from "./helpers.ts";

// A gateway of the test's own, in this process, on the layer's database, for
// settings the shared gateway does not have (short lives, other limits).
export async function privateGateway(
  settings: Record<string, string>,
): Promise<{ gateway: Gateway; client: () => SupabaseClient }> {
  const gateway = new Gateway(
    loadConfig({
      ...process.env,
      KIOSK_GATEWAY_PORT: "0",
      KIOSK_GATEWAY_TEST_HOOKS: "1",
      KIOSK_PG_PASSWORD_FILE: `${process.env.KIOSK_BACKEND_DIR}/gateway.pass`,
      KIOSK_PG_USER: "kiosk_gateway",
      ...settings,
    }),
  );
  await gateway.start();
  const client = () =>
    createClient(gateway.address, PUBLISHABLE_KEY, {
      auth: { persistSession: false, autoRefreshToken: false },
      db: { retry: false } as never,
      realtime: { transport: WebSocket as never },
    });
  return { gateway, client };
}
