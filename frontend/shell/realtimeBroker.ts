// One realtime channel per store carries every change subscription the page wants.
//
// The client library keeps a joined channel alive by itself: after an error or a
// join time-out it rejoins the same channel (and reconnects the socket) on its own
// schedule and reports "SUBSCRIBED" again on the same callback. The broker leaves
// those recoveries to the library and only rebuilds, with its own growing delays,
// when the channel has been closed under it, which the library never undoes.

export type ChangeEvent = "INSERT" | "UPDATE" | "DELETE" | "*";

export interface ChangeConfig {
  table: string;
  event?: ChangeEvent;
  filter?: string;
}

// The payload of a change; listeners of this system read `new`.
export type ChangePayload = { new: Record<string, unknown>; [key: string]: unknown };
export type ChangeHandler = (payload: ChangePayload) => void;
export type BroadcastHandler = (message: {
  event?: string;
  payload?: unknown;
  [key: string]: unknown;
}) => void;

export type ChannelStatus = "SUBSCRIBED" | "CHANNEL_ERROR" | "CLOSED" | "TIMED_OUT" | string;

/** The part of a realtime channel the broker uses. */
export interface BrokerChannel {
  on(
    type: string,
    filter: Record<string, unknown>,
    callback: (payload: never) => void,
  ): BrokerChannel;
  subscribe(callback: (status: ChannelStatus, err?: unknown) => void): unknown;
  teardown?: () => void;
}

/** The part of the back-end client the broker uses. */
export interface BrokerClient {
  channel(name: string): BrokerChannel;
  removeChannel(channel: BrokerChannel): Promise<unknown>;
  getChannels?: () => BrokerChannel[];
  auth?: {
    onAuthStateChange?: (cb: (event: string, session?: unknown) => void) => {
      data?: { subscription?: { unsubscribe(): void } };
    };
  };
}

export interface RealtimeBrokerOptions {
  supabase?: BrokerClient | null;
  debounceMs?: number;
  onStatus?: (status: ChannelStatus, channelName: string) => void;
  channelNameBuilder?: (storeId: string) => string;
}

export const REALTIME_RECONNECT_DELAYS_MS = [1000, 2000, 4000, 8000, 15000] as const;
export const REALTIME_RECONNECT_MAX_DELAY_MS = 30000;

const REJOIN_AUTH_EVENTS = new Set(["SIGNED_IN", "SIGNED_OUT", "TOKEN_REFRESHED", "USER_UPDATED"]);

interface PgListener {
  id: string;
  config: ChangeConfig;
  handler: ChangeHandler;
}
interface BcListener {
  id: string;
  event: string;
  handler: BroadcastHandler;
}

export function changeListenerKey(config: ChangeConfig): string {
  return [config.table, config.event ?? "*", config.filter ?? ""].join("|");
}

export function reconnectDelayMs(attempt: number): number {
  const delay = REALTIME_RECONNECT_DELAYS_MS[attempt] ?? REALTIME_RECONNECT_MAX_DELAY_MS;
  return Math.min(delay, REALTIME_RECONNECT_MAX_DELAY_MS);
}

export class RealtimeBroker {
  readonly supabase: BrokerClient | null;
  readonly debounceMs: number;
  readonly onStatus?: (status: ChannelStatus, channelName: string) => void;
  readonly channelNameBuilder: (storeId: string) => string;
  storeId: string | null = null;
  channel: BrokerChannel | null = null;
  rebuildTimer: ReturnType<typeof setTimeout> | null = null;
  reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  reconnectAttempt = 0;
  pgListeners = new Map<string, PgListener>();
  bcListeners = new Map<string, BcListener>();
  reconnectListeners = new Map<string, () => void>();
  droppedSinceSubscribe = false;
  nextId = 1;
  disposed = false;
  authUnsub: (() => void) | null = null;
  lastBuiltSignature: string | null = null;
  // Rebuilds run one after another: a channel must be gone from the client before
  // one with the same topic is asked for, or the client hands back the leaving one.
  private work: Promise<void> = Promise.resolve();

  constructor(options: RealtimeBrokerOptions = {}) {
    this.supabase = options.supabase ?? null;
    this.debounceMs = options.debounceMs ?? 250;
    this.onStatus = options.onStatus;
    this.channelNameBuilder = options.channelNameBuilder ?? ((storeId) => `store:${storeId}:bus`);
    try {
      const sub = this.supabase?.auth?.onAuthStateChange?.((event) => {
        if (this.disposed || !REJOIN_AUTH_EVENTS.has(event)) return;
        this.lastBuiltSignature = null;
        this.scheduleRebuild();
      });
      const subscription = sub?.data?.subscription;
      this.authUnsub = subscription ? () => subscription.unsubscribe() : null;
    } catch {
      this.authUnsub = null;
    }
  }

  setStoreId(storeId: string | null): void {
    this.disposed = false;
    if (storeId === this.storeId) return;
    this.storeId = storeId;
    this.scheduleRebuild();
  }

  onPostgresChange(config: ChangeConfig, handler: ChangeHandler): () => void {
    this.disposed = false;
    const id = `pg-${this.nextId++}`;
    this.pgListeners.set(id, { id, config: { ...config }, handler });
    this.scheduleRebuild();
    return () => {
      if (this.pgListeners.delete(id)) this.scheduleRebuild();
    };
  }

  onBroadcast(event: string, handler: BroadcastHandler): () => void {
    this.disposed = false;
    const id = `bc-${this.nextId++}`;
    this.bcListeners.set(id, { id, event, handler });
    this.scheduleRebuild();
    return () => {
      if (this.bcListeners.delete(id)) this.scheduleRebuild();
    };
  }

  onReconnect(fn: () => void): () => void {
    this.disposed = false;
    const id = `rc-${this.nextId++}`;
    this.reconnectListeners.set(id, fn);
    return () => {
      this.reconnectListeners.delete(id);
    };
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    try {
      this.authUnsub?.();
    } catch {
      // Nothing left to do about a failing unsubscribe.
    }
    this.authUnsub = null;
    if (this.rebuildTimer) clearTimeout(this.rebuildTimer);
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.rebuildTimer = null;
    this.reconnectTimer = null;
    const old = this.channel;
    this.channel = null;
    if (old) this.work = this.work.then(() => this.removeFromClient(old));
    this.lastBuiltSignature = null;
    this.droppedSinceSubscribe = false;
    this.pgListeners.clear();
    this.bcListeners.clear();
    this.reconnectListeners.clear();
  }

  /** Resolves when every rebuild started so far has finished (for tests and shutdown). */
  whenIdle(): Promise<void> {
    return this.work;
  }

  buildSignature(): string {
    const lines = [`store:${this.storeId ?? "_"}`];
    for (const l of this.pgListeners.values()) lines.push(`pg|${changeListenerKey(l.config)}`);
    for (const l of this.bcListeners.values()) lines.push(`bc|${l.event}`);
    return lines.sort().join("\n");
  }

  scheduleRebuild(): void {
    if (this.rebuildTimer) clearTimeout(this.rebuildTimer);
    this.rebuildTimer = setTimeout(() => {
      this.rebuildTimer = null;
      this.rebuild();
    }, this.debounceMs);
  }

  rebuild(): Promise<void> {
    this.work = this.work
      .then(() => this.rebuildNow())
      .catch((error) => {
        console.error("[realtime] rebuild failed", error);
      });
    return this.work;
  }

  private async removeFromClient(channel: BrokerChannel): Promise<void> {
    const client = this.supabase;
    if (!client) return;
    try {
      await client.removeChannel(channel);
    } catch {
      // Fall through to the check below.
    }
    // A leave that failed keeps the channel in the client's list, where it would
    // be handed back for the same topic; drop it for good.
    try {
      if (client.getChannels?.().includes(channel)) {
        channel.teardown?.();
        const realtime = (
          client as unknown as { realtime?: { _remove?: (c: BrokerChannel) => void } }
        ).realtime;
        realtime?._remove?.(channel);
      }
    } catch {
      // The next channel simply gets a fresh topic entry.
    }
  }

  private async rebuildNow(): Promise<void> {
    const client = this.supabase;
    if (this.disposed || !client) return;
    if (this.channel && this.buildSignature() === this.lastBuiltSignature) return;
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    const old = this.channel;
    this.channel = null;
    this.lastBuiltSignature = null;
    if (old) await this.removeFromClient(old);
    // State may have moved while the old channel was leaving; build from what holds now.
    if (this.disposed || this.channel) return;
    if (!this.storeId || (this.pgListeners.size === 0 && this.bcListeners.size === 0)) return;

    const name = this.channelNameBuilder(this.storeId);
    const signature = this.buildSignature();
    const channel = client.channel(name);

    const byKey = new Map<string, ChangeConfig>();
    for (const l of this.pgListeners.values()) {
      const key = changeListenerKey(l.config);
      if (!byKey.has(key)) byKey.set(key, l.config);
    }
    for (const [key, config] of byKey) {
      const filter: Record<string, unknown> = {
        event: config.event ?? "*",
        schema: "public",
        table: config.table,
      };
      if (config.filter) filter.filter = config.filter;
      channel.on("postgres_changes", filter, ((payload: ChangePayload) => {
        for (const l of Array.from(this.pgListeners.values())) {
          if (changeListenerKey(l.config) !== key) continue;
          try {
            l.handler(payload);
          } catch (error) {
            console.error("[realtime] change listener threw", error);
          }
        }
      }) as (payload: never) => void);
    }
    const events = new Set(Array.from(this.bcListeners.values(), (l) => l.event));
    for (const event of events) {
      channel.on("broadcast", { event }, ((message: Parameters<BroadcastHandler>[0]) => {
        for (const l of Array.from(this.bcListeners.values())) {
          if (l.event !== event) continue;
          try {
            l.handler(message);
          } catch (error) {
            console.error("[realtime] broadcast listener threw", error);
          }
        }
      }) as (payload: never) => void);
    }

    this.channel = channel;
    this.lastBuiltSignature = signature;
    channel.subscribe((status) => this.handleStatus(channel, name, status));
  }

  private handleStatus(channel: BrokerChannel, name: string, status: ChannelStatus): void {
    if (this.disposed || channel !== this.channel) return;
    this.onStatus?.(status, name);
    if (status === "SUBSCRIBED") {
      this.reconnectAttempt = 0;
      if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
      if (this.droppedSinceSubscribe) {
        this.droppedSinceSubscribe = false;
        for (const fn of Array.from(this.reconnectListeners.values())) {
          try {
            fn();
          } catch {
            // One listener's failure must not keep the others from reloading.
          }
        }
      }
      return;
    }
    if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") {
      // The library rejoins this channel itself; remember the gap for the listeners.
      this.droppedSinceSubscribe = true;
      return;
    }
    if (status === "CLOSED") {
      this.droppedSinceSubscribe = true;
      this.channel = null;
      this.lastBuiltSignature = null;
      this.work = this.work.then(() => this.removeFromClient(channel));
      this.scheduleReconnect();
    }
  }

  scheduleReconnect(): void {
    if (this.disposed || this.reconnectTimer) return;
    const delay = reconnectDelayMs(this.reconnectAttempt);
    this.reconnectAttempt = Math.min(
      this.reconnectAttempt + 1,
      REALTIME_RECONNECT_DELAYS_MS.length,
    );
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      void this.rebuild();
    }, delay);
  }
}
