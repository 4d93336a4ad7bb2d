import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  RealtimeBroker,
  changeListenerKey,
  reconnectDelayMs,
  type BrokerChannel,
  type ChannelStatus,
} from "./realtimeBroker";

interface FakeChannel extends BrokerChannel {
  name: string;
  bindings: Array<{ type: string; filter: Record<string, unknown>; cb: (p: unknown) => void }>;
  status?: (s: ChannelStatus) => void;
  removed: boolean;
}

/** A client that, like the real one, hands back a listed channel for a topic until it has left. */
function fakeClient(leaveDelayMs = 0) {
  const listed: FakeChannel[] = [];
  const created: FakeChannel[] = [];
  let authCb: ((event: string) => void) | null = null;
  const client = {
    channel(name: string): FakeChannel {
      const existing = listed.find((c) => c.name === name);
      if (existing) return existing;
      const ch: FakeChannel = {
        name,
        bindings: [],
        removed: false,
        on(type, filter, cb) {
          ch.bindings.push({ type, filter, cb: cb as (p: unknown) => void });
          return ch;
        },
        subscribe(cb) {
          ch.status = cb;
          return ch;
        },
      };
      listed.push(ch);
      created.push(ch);
      return ch;
    },
    removeChannel: vi.fn(async (ch: FakeChannel) => {
      if (leaveDelayMs > 0) await new Promise((r) => setTimeout(r, leaveDelayMs));
      ch.removed = true;
      listed.splice(listed.indexOf(ch), 1);
      ch.status?.("CLOSED");
      return "ok";
    }),
    getChannels: () => listed,
    auth: {
      onAuthStateChange(cb: (event: string) => void) {
        authCb = cb;
        return { data: { subscription: { unsubscribe: () => (authCb = null) } } };
      },
    },
  };
  return { client, created, listed, auth: (e: string) => authCb?.(e) };
}

const STORE = "11111111-2222-4333-8444-555555555555";
const storesUpdate = { table: "stores", event: "UPDATE" as const, filter: `id=eq.${STORE}` };

describe("realtime broker", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function settle(ms = 0) {
    await vi.advanceTimersByTimeAsync(ms);
  }

  it("builds one channel 250 ms after a burst of seven registrations", async () => {
    const f = fakeClient();
    const b = new RealtimeBroker({ supabase: f.client });
    b.setStoreId(STORE);
    for (const table of ["a", "b", "c", "d", "e", "f"])
      b.onPostgresChange({ table, filter: `store_id=eq.${STORE}` }, () => {});
    b.onPostgresChange({ table: "menus" }, () => {});
    await settle(249);
    expect(f.created).toHaveLength(0);
    await settle(1);
    expect(f.created.map((c) => c.name)).toEqual([`store:${STORE}:bus`]);
    expect(f.created[0].bindings).toHaveLength(7);
    expect(f.created[0].bindings.at(-1)!.filter).toEqual({
      event: "*",
      schema: "public",
      table: "menus",
    });
  });

  it("binds a shared key once and gives each listener every change once", async () => {
    const f = fakeClient();
    const b = new RealtimeBroker({ supabase: f.client });
    b.setStoreId(STORE);
    const got: string[] = [];
    b.onPostgresChange(storesUpdate, () => got.push("connection"));
    b.onPostgresChange(storesUpdate, () => got.push("menu"));
    b.onPostgresChange(storesUpdate, () => got.push("closing"));
    await settle(250);
    const ch = f.created[0];
    expect(ch.bindings).toHaveLength(1);
    ch.bindings[0].cb({ new: { is_open: false } });
    expect(got).toEqual(["connection", "menu", "closing"]);
  });

  it("leaves a live channel alone when a listener is swapped for an equal one", async () => {
    const f = fakeClient();
    const b = new RealtimeBroker({ supabase: f.client });
    b.setStoreId(STORE);
    const off = b.onPostgresChange(storesUpdate, () => {});
    await settle(250);
    off();
    b.onPostgresChange({ ...storesUpdate }, () => {});
    await settle(250);
    expect(f.created).toHaveLength(1);
    expect(f.client.removeChannel).not.toHaveBeenCalled();
  });

  it.each([
    [
      "the store id goes back to null",
      (b: RealtimeBroker, off: () => void) => (void off, b.setStoreId(null)),
    ],
    ["the last listener is removed", (_b: RealtimeBroker, off: () => void) => off()],
  ])("removes the channel 250 ms after %s", async (_n, act) => {
    const f = fakeClient();
    const b = new RealtimeBroker({ supabase: f.client });
    b.setStoreId(STORE);
    const off = b.onPostgresChange(storesUpdate, () => {});
    await settle(250);
    act(b, off);
    await settle(249);
    expect(f.client.removeChannel).not.toHaveBeenCalled();
    await settle(1);
    expect(f.client.removeChannel).toHaveBeenCalledTimes(1);
    expect(b.channel).toBeNull();
    expect(b.lastBuiltSignature).toBeNull();
  });

  it("builds nothing without a store id", async () => {
    const f = fakeClient();
    const b = new RealtimeBroker({ supabase: f.client });
    b.onPostgresChange(storesUpdate, () => {});
    await settle(1000);
    expect(f.created).toHaveLength(0);
  });

  it("waits for the old channel to leave before asking for one with the same topic", async () => {
    const f = fakeClient(300);
    const b = new RealtimeBroker({ supabase: f.client });
    b.setStoreId(STORE);
    b.onPostgresChange(storesUpdate, () => {});
    await settle(250);
    b.onPostgresChange({ table: "menus" }, () => {});
    await settle(250 + 300);
    expect(f.created).toHaveLength(2);
    const [first, second] = f.created;
    expect(first.removed).toBe(true);
    expect(second).not.toBe(first);
    expect(second.bindings).toHaveLength(2);
    expect(b.channel).toBe(second);
  });

  it("retries a closed channel after 1, 2, 4 and 8 s and starts over after a join", async () => {
    const f = fakeClient();
    const b = new RealtimeBroker({ supabase: f.client });
    b.setStoreId(STORE);
    b.onPostgresChange(storesUpdate, () => {});
    await settle(250);
    const waits: number[] = [];
    for (let i = 0; i < 4; i += 1) {
      const before = f.created.length;
      f.created.at(-1)!.status!("CLOSED");
      const start = Date.now();
      while (f.created.length === before) await settle(100);
      waits.push(Math.round((Date.now() - start) / 1000));
    }
    expect(waits).toEqual([1, 2, 4, 8]);
    f.created.at(-1)!.status!("SUBSCRIBED");
    f.created.at(-1)!.status!("CLOSED");
    const before = f.created.length;
    await settle(1000);
    expect(f.created.length).toBe(before + 1);
  });

  it.each(
    [0, 1, 2, 3, 4, 5, 9].map((a) => [
      a,
      [1000, 2000, 4000, 8000, 15000, 30000, 30000][[0, 1, 2, 3, 4, 5, 9].indexOf(a)],
    ]),
  )("attempt %i waits %i ms", (attempt, delay) => expect(reconnectDelayMs(attempt)).toBe(delay));

  it("lets the library rejoin after an error and tells reconnect listeners once", async () => {
    const f = fakeClient();
    const b = new RealtimeBroker({ supabase: f.client });
    const reconnected = vi.fn();
    b.onReconnect(() => {
      throw new Error("listener failure");
    });
    b.onReconnect(reconnected);
    b.setStoreId(STORE);
    b.onPostgresChange(storesUpdate, () => {});
    await settle(250);
    const ch = f.created[0];
    ch.status!("SUBSCRIBED");
    ch.status!("CHANNEL_ERROR");
    ch.status!("TIMED_OUT");
    await settle(60_000);
    expect(f.created).toHaveLength(1);
    expect(f.client.removeChannel).not.toHaveBeenCalled();
    ch.status!("SUBSCRIBED");
    ch.status!("SUBSCRIBED");
    expect(reconnected).toHaveBeenCalledTimes(1);
  });

  it("ignores statuses of a replaced channel", async () => {
    const f = fakeClient();
    const onStatus = vi.fn();
    const b = new RealtimeBroker({ supabase: f.client, onStatus });
    b.setStoreId(STORE);
    b.onPostgresChange(storesUpdate, () => {});
    await settle(250);
    const old = f.created[0];
    b.onPostgresChange({ table: "menus" }, () => {});
    await settle(250);
    onStatus.mockClear();
    old.status!("CLOSED");
    await settle(5000);
    expect(onStatus).not.toHaveBeenCalled();
    expect(f.created).toHaveLength(2);
  });

  it("rejoins on a token refresh although the listeners did not change", async () => {
    const f = fakeClient();
    const b = new RealtimeBroker({ supabase: f.client });
    b.setStoreId(STORE);
    b.onPostgresChange(storesUpdate, () => {});
    await settle(250);
    f.auth("TOKEN_REFRESHED");
    await settle(250);
    expect(f.created).toHaveLength(2);
    f.auth("INITIAL_SESSION");
    await settle(250);
    expect(f.created).toHaveLength(2);
  });

  it("dispose releases everything and a later registration revives it", async () => {
    const f = fakeClient();
    const b = new RealtimeBroker({ supabase: f.client });
    b.setStoreId(STORE);
    b.onPostgresChange(storesUpdate, () => {});
    await settle(250);
    b.dispose();
    await settle(0);
    expect(f.client.removeChannel).toHaveBeenCalledTimes(1);
    expect(b.pgListeners.size).toBe(0);
    b.onPostgresChange(storesUpdate, () => {});
    await settle(250);
    expect(f.created).toHaveLength(2);
  });

  it.each([
    [{ table: "stores" }, "stores|*|"],
    [{ table: "stores", event: "UPDATE", filter: "id=eq.1" }, "stores|UPDATE|id=eq.1"],
  ] as const)("key of %j is %s", (config, key) => expect(changeListenerKey(config)).toBe(key));

  it("sorts its signature and repeats equal listeners", () => {
    const b = new RealtimeBroker({});
    b.setStoreId("S");
    b.onPostgresChange({ table: "menus" }, () => {});
    b.onBroadcast("ping", () => {});
    b.onPostgresChange({ table: "menus" }, () => {});
    expect(b.buildSignature()).toBe(
      ["bc|ping", "pg|menus|*|", "pg|menus|*|", "store:S"].join("\n"),
    );
  });
});
