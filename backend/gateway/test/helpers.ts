import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { createHash, randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import pg from "pg";
import { Agent, fetch as undiciFetch } from "undici";
import WebSocket from "ws";

function required(name: string): string {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set: start the back end with backend/cluster.sh start`);
  return v;
}

export const BACKEND_URL = required("KIOSK_BACKEND_URL");
export const PUBLISHABLE_KEY = required("KIOSK_PUBLISHABLE_KEY");
export const DEMO_STORE_ID = required("KIOSK_DEMO_STORE_ID");
export const LEGACY_DEVICE_ID = "0f3c9a2e-7b14-4d6a-9e58-1a2b3c4d5e6f";
export const OWNER_ID = "58fab170-c9fd-408c-a168-0866bfef494e";
export const MANAGER_ID = "49ac1a49-8517-4249-81de-5e2f33c18cc7";
export const STAFF_ID = "e78506a7-6077-4352-8564-8cf6038db39b";

export const admin = new pg.Pool({
  host: required("KIOSK_PG_SOCKET_DIR"),
  port: Number(required("KIOSK_PG_PORT")),
  user: "postgres",
  password: readFileSync(required("KIOSK_PG_ADMIN_PASSWORD_FILE"), "utf8").trim(),
  database: "kiosk",
  max: 4,
});

const agents = new Map<string, Agent>();

// Requests from a loopback address of the caller's choosing, as another
// terminal on the network would send them.
function fetchFrom(localAddress: string): typeof fetch {
  let agent = agents.get(localAddress);
  if (!agent) {
    agent = new Agent({ localAddress });
    agents.set(localAddress, agent);
  }
  const dispatcher = agent;
  return ((input: string, init?: object) => undiciFetch(input, { ...init, dispatcher })) as never;
}

export function client(
  options: { storeId?: string; persist?: boolean; joinTimeoutMs?: number; localAddress?: string } = {},
): SupabaseClient {
  return createClient(BACKEND_URL, PUBLISHABLE_KEY, {
    auth: { persistSession: options.persist ?? false, autoRefreshToken: false },
    db: { retry: false } as never,
    global: {
      ...(options.storeId ? { headers: { "X-Store-Id": options.storeId } } : {}),
      ...(options.localAddress ? { fetch: fetchFrom(options.localAddress) } : {}),
    },
    realtime: {
      transport: WebSocket as never,
      ...(options.joinTimeoutMs ? { timeout: options.joinTimeoutMs } : {}),
    },
  });
}

export async function sql<T extends pg.QueryResultRow = pg.QueryResultRow>(
  text: string,
  params: unknown[] = [],
) {
  return (await admin.query<T>(text, params)).rows;
}

export async function issueCode(storeId = DEMO_STORE_ID, ttl: string | null = null): Promise<string> {
  const rows = await sql<{ code: string }>(
    "select code from kiosk_admin.issue_connection_code($1, 'kiosk', $2::interval)",
    [storeId, ttl],
  );
  return rows[0].code;
}

export interface Credential {
  success: boolean;
  store_id: string;
  store_name: string;
  device_type: string;
  device_order_token: string;
  device_order_token_expires_at: string;
  error?: string;
  error_code?: string;
}

export async function pair(storeId = DEMO_STORE_ID): Promise<Credential> {
  const { data, error } = await client().rpc("verify_device_token", { p_token: await issueCode(storeId) });
  if (error || !data?.success) throw new Error(`pairing failed: ${JSON.stringify(error ?? data)}`);
  return data as Credential;
}

let storeCounter = 0;
export async function createStore(name = `테스트 매장 ${++storeCounter}`): Promise<string> {
  const rows = await sql<{ id: string }>("insert into public.stores (name) values ($1) returning id", [name]);
  return rows[0].id;
}

export async function addStaff(storeId: string, role: string, pin: string): Promise<string> {
  const rows = await sql<{ id: string }>("select kiosk_admin.add_staff($1, $2, $3, $4) as id", [
    storeId,
    `직원 ${role}`,
    role,
    pin,
  ]);
  return rows[0].id;
}

export async function until<T>(
  what: string,
  probe: () => T | undefined | null | false,
  timeoutMs = 5000,
): Promise<T> {
  const started = Date.now();
  for (;;) {
    const v = probe();
    if (v) return v;
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

export async function setHook(mode: string): Promise<void> {
  const res = await fetch(`${BACKEND_URL}/__test/hooks`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ mode }),
  });
  if (!res.ok) throw new Error(`hook ${mode} failed: ${res.status}`);
}

// A member with a fresh phone number, and a coupon of theirs.
let phoneCounter = Math.floor(Math.random() * 1e6);
export async function member(): Promise<{ id: string; phone: string }> {
  const phone = `010${String(++phoneCounter).padStart(8, "0")}`;
  const [{ id }] = await sql<{ id: string }>("select kiosk_admin.add_member($1, '테스트회원') as id", [
    phone,
  ]);
  return { id, phone };
}

export async function memberCoupon(
  owner: string,
  kind = "member",
  type = "fixed",
  value = 1000,
): Promise<{ id: string; code: string }> {
  const code = `T${randomUUID().replace(/-/g, "").slice(0, 9).toUpperCase()}`;
  const [{ id }] = await sql<{ id: string }>(
    "select kiosk_admin.issue_member_coupon($1, $2, '테스트 쿠폰', $3, $4, $5) as id",
    [owner, code, type, value, kind],
  );
  return { id, code };
}

/** The id the demo seed gives the menu of this key. */
export const menuId = (key: string) => {
  const h = createHash("md5").update(`pernavik-menu:${key}`).digest("hex");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
};
