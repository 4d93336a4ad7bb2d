import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TerminalIncidentEvent } from "./incidentEvent";
import { TERMINAL_INCIDENT_PREFIX as P } from "./incidentOutbox";
import { createTerminalIncidentReporter, type DurableIncidentStore } from "./incidentReporter";
import { OTHER_STORE, STORE, incident, minute } from "./testing/incidents";

type Send = (events: TerminalIncidentEvent[]) => Promise<unknown>;

function journal() {
  const events = new Map<string, TerminalIncidentEvent>();
  const log: string[] = [];
  const store: DurableIncidentStore & { events: typeof events; log: string[] } = {
    events,
    log,
    put: vi.fn(async (e: TerminalIncidentEvent) => {
      log.push(`put ${e.state}`);
      events.set(e.event_id, e);
    }),
    list: vi.fn(async (storeId: string) =>
      [...events.values()].filter((e) => e.store_id === storeId).slice(0, 50),
    ),
    acknowledge: vi.fn(async (ids: string[]) => {
      for (const id of ids) events.delete(id);
    }),
  };
  return store;
}

const acceptAll: Send = async (events) => ({
  success: true,
  accepted: events.map((e) => e.event_id),
});

function reporter(
  options: { durable?: DurableIncidentStore; send?: Send; token?: string | null } = {},
) {
  const sent: TerminalIncidentEvent[][] = [];
  const warnings: Array<[string, Record<string, unknown>]> = [];
  const context = {
    storeId: STORE as string | null,
    token: (options.token === undefined ? "tok" : options.token) as string | null,
  };
  const r = createTerminalIncidentReporter({
    storage: () => localStorage,
    context: () => context,
    durable: options.durable,
    send: (events) => {
      sent.push(events);
      return (options.send ?? acceptAll)(events);
    },
    warn: (message, detail) => warnings.push([message, detail]),
  });
  return { r, sent, warnings, context };
}

// Lets a flush started by `record` run to its end (the fakes answer at once).
const drain = () => new Promise((resolve) => setTimeout(resolve, 0));

const outboxIds = () =>
  Object.keys(localStorage)
    .filter((k) => k.startsWith(P))
    .map((k) => k.slice(P.length));

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("incident reporter", () => {
  it("outside the shell keeps every event in the outbox until the back end accepts it", async () => {
    const { r, sent } = reporter({ send: async () => ({ success: false }) });
    const e = incident();
    await r.record(e);
    await drain();
    expect(outboxIds()).toEqual([e.event_id]);
    expect(sent.length).toBeGreaterThan(0);
    const accepting = reporter();
    await accepting.r.flush();
    expect(accepting.sent.at(-1)?.map((x) => x.event_id)).toEqual([e.event_id]);
    expect(outboxIds()).toEqual([]);
  });

  it("inside the shell keeps routine events in the journal only, and puts each before it is sent", async () => {
    const durable = journal();
    const { r, sent } = reporter({ durable, send: async () => ({ success: false }) });
    const requested = incident({ state: "requested" });
    const timeout = incident({ state: "timeout", occurred_at: minute(1) });
    await r.record(requested);
    await r.record(timeout);
    expect(outboxIds()).toEqual([timeout.event_id]);
    expect([...durable.events.keys()]).toEqual([requested.event_id, timeout.event_id]);
    await drain();
    await r.flush();
    // Every put of a flush has settled before its send.
    expect(sent.at(-1)?.map((e) => e.state)).toEqual(["requested", "timeout"]);
    expect(durable.log.filter((l) => l.startsWith("put")).length).toBeGreaterThanOrEqual(2);
  });

  it("waits for a slow journal put before sending the event", async () => {
    const durable = journal();
    let release!: () => void;
    durable.put = vi.fn(() => new Promise<void>((r) => (release = r)));
    const order: string[] = [];
    const { r } = reporter({
      durable,
      send: async (events) => {
        order.push("send");
        return acceptAll(events);
      },
    });
    const recorded = r.record(incident()).then(() => order.push("stored"));
    await Promise.resolve();
    release();
    await recorded;
    await vi.waitFor(() => expect(order).toContain("send"));
    expect(order.indexOf("stored")).toBeLessThan(order.indexOf("send"));
  });

  it("merges journal, outbox and memory by id, the later source winning, 50 oldest of the store", async () => {
    const durable = journal();
    const shared = incident({ state: "timeout", occurred_at: minute(0) });
    durable.events.set(shared.event_id, { ...shared, state: "stale copy" });
    for (let i = 1; i <= 60; i += 1) {
      const e = incident({ occurred_at: minute(i) });
      durable.events.set(e.event_id, e);
    }
    const foreign = incident({ store_id: OTHER_STORE });
    durable.events.set(foreign.event_id, foreign);
    const { r, sent } = reporter({ durable });
    await r.record(shared);
    await vi.waitFor(() => expect(sent.length).toBeGreaterThan(0));
    const first = sent[0];
    expect(first).toHaveLength(50);
    expect(first[0]).toEqual(shared);
    expect(first.map((e) => e.occurred_at)).toEqual([...first.map((e) => e.occurred_at)].sort());
    expect(first.some((e) => e.store_id === OTHER_STORE)).toBe(false);
    await vi.waitFor(() => expect(durable.events.size).toBe(12));
    await r.flush();
    expect(sent[1]).toHaveLength(11);
    expect([...durable.events.values()]).toEqual([foreign]);
  });

  it("acknowledges exactly the accepted ids that were sent", async () => {
    const durable = journal();
    const a = incident({ state: "timeout", occurred_at: minute(0) });
    const b = incident({ state: "late_result", occurred_at: minute(1) });
    const { r } = reporter({
      durable,
      send: async () => ({
        success: true,
        accepted: [a.event_id, "3f9d1c2e-0000-4000-8000-000000000000", 7],
      }),
    });
    await r.record(a);
    await r.record(b);
    await drain();
    await r.flush();
    expect([...durable.events.keys()]).toEqual([b.event_id]);
    expect(outboxIds()).toEqual([b.event_id]);
    expect(durable.acknowledge).toHaveBeenCalledWith([a.event_id]);
  });

  it.each([
    ["a failed send", async () => Promise.reject(new Error("Failed to fetch"))],
    ["a refusal", async () => ({ success: false, accepted: [] })],
    ["a reply without a list", async () => ({ success: true, accepted: "all" })],
  ])("keeps every event after %s and sends it again", async (_name, send) => {
    const { r, sent } = reporter({ send: send as Send });
    await r.record(incident({ state: "timeout" }));
    await drain();
    await r.flush();
    expect(outboxIds()).toHaveLength(1);
    expect(sent.length).toBeGreaterThanOrEqual(2);
  });

  it("sends nothing without a device token, and everything once it is there", async () => {
    const { r, sent, context } = reporter({ token: null });
    await r.record(incident());
    await drain();
    expect(sent).toEqual([]);
    context.token = "tok";
    await r.flush();
    expect(sent).toHaveLength(1);
    expect(outboxIds()).toEqual([]);
  });

  it.each([
    ["a routine state", "requested"],
    ["a state for head office", "order_create_failed:MENU_SOLD_OUT"],
  ])(
    "goes on after 10 s when the journal put of %s stalls, and the outbox keeps the event",
    async (_what, state) => {
      vi.useFakeTimers();
      const durable = journal();
      durable.put = vi.fn(() => new Promise<void>(() => {}));
      const { r, warnings } = reporter({ durable, send: async () => ({ success: false }) });
      const e = incident({ state });
      let stored = false;
      void r.record(e).then(() => (stored = true));
      await vi.advanceTimersByTimeAsync(9_999);
      expect(stored).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(stored).toBe(true);
      expect(outboxIds()).toEqual([e.event_id]);
      expect(warnings.map(([m]) => m)).toContain(
        "[Kiosk] 결제 증적 저널 기록이 지연되어 기록을 기다리지 않고 진행합니다",
      );
    },
  );

  it("runs one flush at a time and aborts a send that hangs after 10 s", async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    const r = createTerminalIncidentReporter({
      storage: () => localStorage,
      context: () => ({ storeId: STORE, token: "tok" }),
      send: (_events, _ctx, s) => {
        signal = s;
        return new Promise(() => {});
      },
    });
    void r.record(incident({ state: "timeout" }));
    await vi.advanceTimersByTimeAsync(0);
    const second = r.flush();
    await second;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(signal?.aborted).toBe(true);
    expect(outboxIds()).toHaveLength(1);
  });

  it("reads around a journal that does not answer", async () => {
    vi.useFakeTimers();
    const durable = journal();
    durable.list = () => new Promise(() => {});
    const { r, sent } = reporter({ durable });
    void r.record(incident({ state: "timeout" }));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sent).toHaveLength(1);
  });

  it("drops order ids that are no UUID, and logs an event it cannot keep at all", async () => {
    const { r, sent, warnings } = reporter();
    const kept = incident({ order_id: "offline-42", client_order_id: crypto.randomUUID() });
    await r.record(kept);
    await drain();
    expect(sent[0][0]).not.toHaveProperty("order_id");
    expect(sent[0][0]).not.toHaveProperty("client_order_id");
    await r.record(incident({ store_id: "", state: "late_approved" }));
    expect(warnings).toEqual([
      [
        expect.stringContaining("[Kiosk]"),
        expect.objectContaining({ state: "late_approved", reason: "no store id" }),
      ],
    ]);
  });
});
