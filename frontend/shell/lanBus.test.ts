import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createLanBus, getLanBus, refreshPosLanAddress, resetLanBusForTests } from "./lanBus";
import { fakeBackend } from "./testing/fakeBackend";

/** A socket that opens or fails when the test says so. */
class FakeSocket {
  static made: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onmessage: ((e: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(public url: string) {
    FakeSocket.made.push(this);
  }
  send(text: string) {
    this.sent.push(text);
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  fail() {
    this.readyState = 3;
    this.onclose?.();
  }
}

const make = (url: string) => new FakeSocket(url) as unknown as WebSocket;

describe("point-of-sale bus", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.made = [];
    localStorage.clear();
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    resetLanBusForTests(make);
  });
  afterEach(() => {
    resetLanBusForTests();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("retries a refusing terminal after 0.5, 1, 2, 4, 8 and then every 15 s, and starts over after an open", async () => {
    const bus = createLanBus({
      url: "ws://10.0.0.5:8787/ws",
      storeId: "S",
      source: "kiosk-1",
      makeSocket: make,
    });
    bus.start();
    const waits: number[] = [];
    for (let i = 0; i < 7; i += 1) {
      const before = FakeSocket.made.length;
      FakeSocket.made.at(-1)!.fail();
      const start = Date.now();
      while (FakeSocket.made.length === before) await vi.advanceTimersByTimeAsync(100);
      waits.push(Date.now() - start);
    }
    expect(waits).toEqual([500, 1000, 2000, 4000, 8000, 15000, 15000]);
    FakeSocket.made.at(-1)!.open();
    expect(bus.getStatus()).toBe("open");
    FakeSocket.made.at(-1)!.fail();
    await vi.advanceTimersByTimeAsync(500);
    expect(FakeSocket.made).toHaveLength(9);
    bus.stop();
    expect(bus.getStatus()).toBe("idle");
  });

  it("sends an envelope only on an open socket and hands incoming envelopes to their subscribers", () => {
    const bus = createLanBus({
      url: "ws://h:8787/ws",
      storeId: "S1",
      source: "kiosk-7",
      makeSocket: make,
    });
    bus.start();
    expect(bus.send("staff_call", { callId: "c" })).toBe(false);
    const socket = FakeSocket.made[0];
    socket.open();
    expect(bus.send("staff_call", { callId: "c" })).toBe(true);
    expect(JSON.parse(socket.sent[0])).toMatchObject({
      type: "staff_call",
      storeId: "S1",
      source: "kiosk-7",
      payload: { callId: "c" },
    });
    const acks: unknown[] = [];
    bus.subscribe("order_created_ack", (e) => acks.push(e.payload));
    socket.onmessage?.({ data: "not json" });
    socket.onmessage?.({
      data: JSON.stringify({ type: "order_created_ack", payload: { accepted: true } }),
    });
    expect(acks).toEqual([{ accepted: true }]);
  });

  it("is inert without an address and rebuilds for a new one", async () => {
    const inert = getLanBus();
    expect([inert.getStatus(), inert.send("staff_call", {})]).toEqual(["disabled", false]);
    const { client } = fakeBackend({ rpc: async () => ({ data: " 127.0.0.1 ", error: null }) });
    await refreshPosLanAddress("S", "T", client);
    expect(localStorage.getItem("kiosk_pos_lan_address")).toBe("127.0.0.1");
    expect(FakeSocket.made.map((s) => s.url)).toEqual(["ws://127.0.0.1:8787/ws"]);
    const first = getLanBus();
    const blank = fakeBackend({ rpc: async () => ({ data: "   ", error: null }) });
    await refreshPosLanAddress("S", "T", blank.client);
    expect(getLanBus()).toBe(first);
    const moved = fakeBackend({ rpc: async () => ({ data: "127.0.0.2", error: null }) });
    await refreshPosLanAddress("S", "T", moved.client);
    expect(first.getStatus()).toBe("idle");
    expect(FakeSocket.made.at(-1)!.url).toBe("ws://127.0.0.2:8787/ws");
  });

  it("falls back to the older procedure when the newer one is undefined", async () => {
    const { client, rpcCalls } = fakeBackend({
      rpc: async (name) =>
        name === "terminal_get_pos_lan_address"
          ? { data: null, error: { code: "PGRST202", message: "missing" } }
          : { data: "127.0.0.3", error: null },
    });
    await refreshPosLanAddress("S", "T", client);
    expect(rpcCalls.map((c) => c.name)).toEqual([
      "terminal_get_pos_lan_address",
      "get_pos_lan_address",
    ]);
    expect(rpcCalls[1].args).toEqual({ p_store_id: "S" });
    expect(localStorage.getItem("kiosk_pos_lan_address")).toBe("127.0.0.3");
  });
});
