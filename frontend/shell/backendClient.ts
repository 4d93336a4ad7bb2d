import { createClient, type Session, type SupabaseClient } from "@supabase/supabase-js";
import { BACKEND_URL, PUBLISHABLE_KEY } from "./config";

export { isUndefinedRpcError, withLegacyRpcFallback } from "./legacyRpc";

export type BackendClient = SupabaseClient;

export interface BrowserClientOptions {
  url: string;
  anonKey: string;
  globalHeaders?: Record<string, string>;
}

/** The error half of a back-end answer: {code, message, details, hint}, all optional. */
export interface BackendError {
  code?: unknown;
  message?: unknown;
  details?: unknown;
  hint?: unknown;
}

export interface BackendReply<T = unknown> {
  data: T | null;
  error: BackendError | null;
}

const STORE_ID_KEY = "kiosk_store_id";
const REPORT_DEVICE_ID_KEY = "kiosk_report_device_id";

let sharedClient: BackendClient | null = null;

/** One client per page: the first call decides its options, later calls get the same client. */
export function createBrowserClient(options: BrowserClientOptions): BackendClient {
  if (sharedClient) return sharedClient;
  const headers = options.globalHeaders;
  sharedClient = createClient(options.url, options.anonKey, {
    auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: true },
    realtime: { params: { eventsPerSecond: 40 } },
    ...(headers && Object.keys(headers).length > 0 ? { global: { headers } } : {}),
  });
  return sharedClient;
}

/** The store id stored at page load, trimmed; null when none. */
export function readStoredStoreIdForHeader(): string | null {
  try {
    const raw = window.localStorage.getItem(STORE_ID_KEY);
    const id = typeof raw === "string" ? raw.trim() : "";
    return id === "" ? null : id;
  } catch {
    return null;
  }
}

function buildSharedClient(): BackendClient {
  const storeId = readStoredStoreIdForHeader();
  return createBrowserClient({
    url: BACKEND_URL,
    anonKey: PUBLISHABLE_KEY,
    globalHeaders: storeId ? { "X-Store-Id": storeId } : undefined,
  });
}

/**
 * The shared client. The "X-Store-Id" header is fixed for the life of the page:
 * connecting, upgrading and disconnecting reload the page so it always matches.
 */
export const supabase: BackendClient = buildSharedClient();

/** Signs out a session left over from an earlier run; nothing waits for it. */
export async function signOutLeftoverSession(client: BackendClient = supabase): Promise<void> {
  try {
    const { data } = await client.auth.getSession();
    if (data?.session) await client.auth.signOut();
  } catch {
    // A stale session that cannot be signed out only costs a refresh later.
  }
}

export async function ensureAuthSession(client: BackendClient = supabase): Promise<Session> {
  const { data } = await client.auth.getSession();
  if (data?.session) return data.session;
  const signIn = await client.auth.signInAnonymously();
  if (signIn.error) throw signIn.error;
  if (!signIn.data.session) throw new Error("anonymous sign-in returned no session");
  return signIn.data.session;
}

export async function clearAuthSession(client: BackendClient = supabase): Promise<void> {
  try {
    await client.auth.signOut();
  } catch {
    // Signing out is best effort.
  }
}

export function isSupabaseConfigured(): boolean {
  return PUBLISHABLE_KEY.trim() !== "";
}

export function randomUuid(): string {
  try {
    const c = globalThis.crypto;
    if (c && typeof c.randomUUID === "function") {
      const id = c.randomUUID();
      if (typeof id === "string" && id.length > 0) return id;
    }
  } catch {
    // Fall through to the pattern below.
  }
  return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, (ch) => {
    const r = Math.floor(Math.random() * 16);
    return (ch === "x" ? r : (r & 0x3) | 0x8).toString(16);
  });
}

// Kept once storage has failed, so that every report of this page carries the same id.
let pageDeviceId: string | null = null;

/**
 * The terminal's persistent report device id. When local storage cannot be used
 * the id is made once and kept for the life of the page, so that reports and the
 * credential upgrade of one page never disagree about which device they come from.
 */
export function getReportDeviceId(): string {
  try {
    const stored = window.localStorage.getItem(REPORT_DEVICE_ID_KEY);
    const trimmed = typeof stored === "string" ? stored.trim() : "";
    if (trimmed !== "") return trimmed;
    const id = pageDeviceId ?? randomUuid();
    window.localStorage.setItem(REPORT_DEVICE_ID_KEY, id);
    pageDeviceId = id;
    return id;
  } catch {
    if (!pageDeviceId) pageDeviceId = randomUuid();
    return pageDeviceId;
  }
}

export function resetReportDeviceIdForTests(): void {
  pageDeviceId = null;
}
