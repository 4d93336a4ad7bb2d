// The WebSocket message bus to the store's point-of-sale terminal on the local
// network. One bus per page for the terminal's current address.

import { randomUuid, supabase, withLegacyRpcFallback, type BackendClient } from "./backendClient";

export type LanMessageType = "order_created" | "order_created_ack" | "staff_call";
export type LanBusStatus = "idle" | "connecting" | "reconnecting" | "open" | "disabled";

export interface LanEnvelope<P = unknown> {
  eventId: string;
  type: string;
  storeId: string;
  source: string;
  payload: P;
  sentAt: string;
}

export interface LanBus {
  start(): void;
  stop(): void;
  send(type: LanMessageType | string, payload: unknown): boolean;
  subscribe(type: string, handler: (envelope: LanEnvelope) => void): () => void;
  onStatusChange(handler: (status: LanBusStatus) => void): () => void;
  getStatus(): LanBusStatus;
}

export interface LanBusOptions {
  url: string;
  storeId: string;
  source: string;
  initialBackoffMs?: number;
  maxBackoffMs?: number;
  /** The socket maker; the page's WebSocket by default. */
  makeSocket?: (url: string) => WebSocket;
}

export const POS_LAN_ADDRESS_KEY = "kiosk_pos_lan_address";
export const LAN_BUS_PORT = 8787;
export const LAN_BUS_PATH = "/ws";

const noop = () => {};

const INERT_BUS: LanBus = {
  start: noop,
  stop: noop,
  send: () => false,
  subscribe: () => noop,
  onStatusChange: () => noop,
  getStatus: () => "disabled",
};

function eventId(): string {
  try {
    if (typeof globalThis.crypto?.randomUUID === "function") return randomUuid();
  } catch {
    // Falls through to the time-based id.
  }
  return `${Date.now()}-${Math.random().toString(36).slice(2, 10).padEnd(8, "0")}`;
}

export function createLanBus(options?: LanBusOptions | null): LanBus {
  if (!options || !options.url) return INERT_BUS;
  const { url, storeId, source } = options;
  const initial = options.initialBackoffMs ?? 500;
  const max = options.maxBackoffMs ?? 15_000;
  const makeSocket = options.makeSocket ?? ((u: string) => new WebSocket(u));

  let running = false;
  let socket: WebSocket | null = null;
  let retry: ReturnType<typeof setTimeout> | null = null;
  let delay = initial;
  let status: LanBusStatus = "idle";
  const handlers = new Map<string, Set<(envelope: LanEnvelope) => void>>();
  const statusHandlers = new Set<(status: LanBusStatus) => void>();

  const setStatus = (next: LanBusStatus) => {
    if (next === status) return;
    status = next;
    for (const fn of Array.from(statusHandlers)) {
      try {
        fn(next);
      } catch (error) {
        console.error("[lan-bus] status handler threw", error);
      }
    }
  };

  const scheduleRetry = () => {
    if (!running) return;
    setStatus("reconnecting");
    if (retry) clearTimeout(retry);
    const wait = Math.min(delay, max);
    delay = Math.min(delay * 2, max);
    retry = setTimeout(() => {
      retry = null;
      connect();
    }, wait);
  };

  const connect = () => {
    if (!running) return;
    setStatus(socket ? "reconnecting" : "connecting");
    let ws: WebSocket;
    try {
      ws = makeSocket(url);
    } catch {
      console.warn("[lan-bus] WebSocket ctor threw, scheduling retry");
      scheduleRetry();
      return;
    }
    socket = ws;
    ws.onopen = () => {
      if (socket !== ws) return;
      delay = initial;
      setStatus("open");
    };
    ws.onmessage = (event: MessageEvent) => {
      if (socket !== ws) return;
      let envelope: LanEnvelope;
      try {
        envelope = JSON.parse(String(event.data)) as LanEnvelope;
      } catch {
        return;
      }
      if (!envelope || typeof envelope !== "object") return;
      for (const fn of Array.from(handlers.get(envelope.type) ?? [])) {
        try {
          fn(envelope);
        } catch (error) {
          console.error("[lan-bus] handler threw", error);
        }
      }
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      scheduleRetry();
    };
    ws.onerror = noop;
  };

  return {
    start() {
      if (running) return;
      running = true;
      delay = initial;
      connect();
    },
    stop() {
      running = false;
      if (retry) clearTimeout(retry);
      retry = null;
      const ws = socket;
      socket = null;
      try {
        ws?.close();
      } catch {
        // Closing a socket that is already gone is fine.
      }
      setStatus("idle");
    },
    send(type, payload) {
      const ws = socket;
      if (!ws || ws.readyState !== 1) return false;
      const envelope: LanEnvelope = {
        eventId: eventId(),
        type,
        storeId,
        source,
        payload,
        sentAt: new Date().toISOString(),
      };
      try {
        ws.send(JSON.stringify(envelope));
        return true;
      } catch (error) {
        console.warn("[lan-bus] send failed", error);
        return false;
      }
    },
    subscribe(type, handler) {
      let set = handlers.get(type);
      if (!set) handlers.set(type, (set = new Set()));
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    },
    onStatusChange(handler) {
      statusHandlers.add(handler);
      return () => {
        statusHandlers.delete(handler);
      };
    },
    getStatus: () => status,
  };
}

function readTrimmed(key: string): string {
  try {
    const raw = window.localStorage.getItem(key);
    return typeof raw === "string" ? raw.trim() : "";
  } catch {
    return "";
  }
}

export function lanBusUrl(address: string): string {
  const host = address.trim();
  return host === "" ? "" : `ws://${host}:${LAN_BUS_PORT}${LAN_BUS_PATH}`;
}

let current: { url: string; bus: LanBus } | null = null;
const rebuildListeners = new Set<() => void>();
let socketMaker: ((url: string) => WebSocket) | undefined;

/** The bus for the address cached now; a changed address replaces the old bus. */
export function getLanBus(): LanBus {
  const url = lanBusUrl(readTrimmed(POS_LAN_ADDRESS_KEY));
  if (current && current.url === url) return current.bus;
  if (current) {
    console.info(
      `[lan-bus] URL 변경 감지 — 재구성 (${current.url || "(empty)"} → ${url || "(empty)"})`,
    );
    current.bus.stop();
  } else {
    console.info(`[lan-bus] 초기 구성 — url=${url || "(empty, no-op bus)"}`);
  }
  const deviceId = readTrimmed("kiosk_device_id");
  const bus = createLanBus(
    url
      ? {
          url,
          storeId: readTrimmed("kiosk_store_id"),
          source: `kiosk-${deviceId || "1"}`,
          makeSocket: socketMaker,
        }
      : null,
  );
  bus.start();
  current = { url, bus };
  for (const fn of Array.from(rebuildListeners)) {
    try {
      fn();
    } catch (error) {
      console.error("[lan-bus] reconnect listener threw", error);
    }
  }
  return bus;
}

export function onLanBusRebuild(listener: () => void): () => void {
  rebuildListeners.add(listener);
  return () => {
    rebuildListeners.delete(listener);
  };
}

/** Forgets the page's bus (tests start each case from no bus). */
export function resetLanBusForTests(makeSocket?: (url: string) => WebSocket): void {
  current?.bus.stop();
  current = null;
  socketMaker = makeSocket;
}

export async function refreshPosLanAddress(
  storeId: string | null | undefined,
  token: string | null | undefined,
  client: BackendClient | null = supabase,
): Promise<void> {
  if (!client || !storeId) return;
  let reply: { data: unknown; error: { message?: unknown } | null };
  try {
    reply = await withLegacyRpcFallback(
      () =>
        client.rpc("terminal_get_pos_lan_address", {
          p_store_id: storeId,
          p_device_order_token: token ?? null,
        }),
      () => client.rpc("get_pos_lan_address", { p_store_id: storeId }),
    );
  } catch (error) {
    console.warn(
      "[Kiosk LAN] POS IP 조회 실패:",
      error instanceof Error ? error.message : String(error),
    );
    return;
  }
  if (reply.error) {
    console.warn("[Kiosk LAN] POS IP 조회 실패:", reply.error.message);
    return;
  }
  const address = typeof reply.data === "string" ? reply.data.trim() : "";
  if (address === "") {
    console.info("[Kiosk LAN] POS 가 아직 IP 보고 전 — 캐시 유지");
    return;
  }
  if (address === readTrimmed(POS_LAN_ADDRESS_KEY)) return;
  try {
    window.localStorage.setItem(POS_LAN_ADDRESS_KEY, address);
  } catch {
    // The bus below still follows the new address for this page.
  }
  console.info("[Kiosk LAN] POS LAN address cache refreshed");
  getLanBus();
}
