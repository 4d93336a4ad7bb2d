import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  INCIDENT_FLUSH_INTERVAL_MS,
  recordTerminalIncident,
  runRecordedTerminalCheckout,
  startAppIncidentReporter,
} from "./appIncidentReporter";
import { TERMINAL_INCIDENT_PREFIX } from "./incidentOutbox";
import { STORE } from "./testing/incidents";

const backend = vi.hoisted(() => ({ calls: [] as Array<[string, Record<string, unknown>]> }));
vi.mock("../../shell/backendClient", () => ({
  supabase: {
    rpc: (name: string, args: Record<string, unknown>) => ({
      abortSignal: async () => {
        backend.calls.push([name, args]);
        return { data: { success: true, accepted: [] }, error: null };
      },
    }),
  },
}));

const TOKEN = "ab".repeat(32);
const outbox = () =>
  Object.keys(localStorage)
    .filter((k) => k.startsWith(TERMINAL_INCIDENT_PREFIX))
    .map((k) => JSON.parse(localStorage.getItem(k)!));

describe("the application's reporter in a plain browser", () => {
  let stop: () => void = () => {};
  beforeEach(() => {
    backend.calls.length = 0;
    localStorage.clear();
    localStorage.setItem("kiosk_store_id", STORE);
    localStorage.setItem("kiosk_device_order_token", TOKEN);
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });

  it("records every step of a charge under one attempt id of the connected store", async () => {
    const r = await runRecordedTerminalCheckout(4500, "card", async () => ({
      success: false,
      error_code: "8760",
      message: "한도 초과",
      approval_no: null,
      transaction_id: null,
      card_name: null,
      card_no: null,
      transaction_date: null,
    }));
    expect(r).toMatchObject({ success: false, error_code: "8760", checkout_store_id: STORE });
    const events = outbox().sort((a, b) => a.occurred_at.localeCompare(b.occurred_at));
    expect(events.map((e) => [e.state, e.attempt_id, e.store_id, e.amount, e.method])).toEqual([
      ["requested", r.checkout_attempt_id, STORE, 4500, "card"],
      ["unconfirmed:declined:8760", r.checkout_attempt_id, STORE, 4500, "card"],
    ]);
  });

  it("sends as the back end expects, at start, every 15 s and when the browser is online again", async () => {
    vi.useFakeTimers();
    await recordTerminalIncident("timeout", 4500, "card");
    stop = startAppIncidentReporter();
    await vi.advanceTimersByTimeAsync(0);
    const count = () => backend.calls.length;
    const atStart = count();
    expect(backend.calls[0]).toEqual([
      "report_terminal_checkout_events",
      {
        p_store_id: STORE,
        p_channel: "kiosk",
        p_device_order_token: TOKEN,
        p_events: expect.arrayContaining([expect.objectContaining({ state: "timeout" })]),
      },
    ]);
    await vi.advanceTimersByTimeAsync(INCIDENT_FLUSH_INTERVAL_MS);
    expect(count()).toBe(atStart + 1);
    window.dispatchEvent(new Event("online"));
    await vi.advanceTimersByTimeAsync(0);
    expect(count()).toBe(atStart + 2);
  });

  it("logs a step it cannot keep because no store is connected", async () => {
    localStorage.removeItem("kiosk_store_id");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await recordTerminalIncident("late_approved", 4500, "card");
    expect(outbox()).toEqual([]);
    expect(warn).toHaveBeenCalledWith(
      expect.stringContaining("[Kiosk]"),
      expect.objectContaining({ state: "late_approved", reason: "no store id" }),
    );
    warn.mockRestore();
  });
});
