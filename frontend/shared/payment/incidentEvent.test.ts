import { describe, expect, it } from "vitest";
import {
  buildTerminalIncidentEvent,
  isRoutineTerminalIncidentState,
  isTerminalIncidentEvent,
} from "./incidentEvent";
import { ATTEMPT as ID, STORE, incident } from "./testing/incidents";

describe("evidence event checks", () => {
  it.each([
    ["a built event", incident(), true],
    ["upper-case ids", incident({ event_id: ID.toUpperCase() }), true],
    ["a time without milliseconds", incident({ occurred_at: "2025-01-01T03:00:00Z" }), true],
    ["the 30th of February", incident({ occurred_at: "2025-02-30T03:00:00Z" }), false],
    ["a local time", incident({ occurred_at: "2025-01-01T03:00:00+09:00" }), false],
    ["an hour 24", incident({ occurred_at: "2025-01-01T24:00:00.000Z" }), false],
    ["no store id", incident({ store_id: "" }), false],
    ["a point-of-sale event", incident({ channel: "pos" }), true],
    ["another channel", incident({ channel: "app" }), false],
    ["a method of 33 characters", incident({ method: "m".repeat(33) }), false],
    ["a state of 128 characters", incident({ state: "s".repeat(128) }), true],
    ["a state of 129 characters", incident({ state: "s".repeat(129) }), false],
    ["an empty state", incident({ state: "" }), false],
    ["a fractional amount", incident({ amount: 1.5 }), false],
    ["a negative amount", incident({ amount: -1 }), false],
    ["the largest amount", incident({ amount: 2_147_483_647 }), true],
    ["an amount past it", incident({ amount: 2_147_483_648 }), false],
    ["an order id that is no UUID", incident({ order_id: "offline-1" }), false],
    ["null order ids", incident({ order_id: null, client_order_id: null }), true],
    ["an approval number of 65 characters", incident({ approval_no: "1".repeat(65) }), false],
    ["a list", [incident()], false],
  ])("%s", (_name, value, valid) => expect(isTerminalIncidentEvent(value)).toBe(valid));

  it("knows the two routine states", () => {
    expect(
      ["requested", "approved", "timeout", "late_approved"].map(isRoutineTerminalIncidentState),
    ).toEqual([true, true, false, false]);
  });
});

describe("building an event", () => {
  it("takes the caller's ids first, then the result's, then the stored store id", () => {
    const result = {
      approval_no: "A".repeat(70),
      transaction_id: "T",
      transaction_date: "250101120000",
      checkout_attempt_id: "result-attempt",
      checkout_store_id: "result-store",
      checkout_order_id: ID,
    };
    const now = () => new Date("2025-01-01T03:00:00Z");
    const fromResult = buildTerminalIncidentEvent({
      state: "approved",
      amount: 1,
      method: "card",
      result,
      now,
    });
    expect(fromResult).toMatchObject({
      attempt_id: "result-attempt",
      store_id: "result-store",
      approval_no: "A".repeat(64),
      order_id: ID,
      occurred_at: "2025-01-01T03:00:00.000Z",
      channel: "kiosk",
    });
    expect(Object.keys(fromResult)).toEqual([
      "event_id",
      "attempt_id",
      "store_id",
      "channel",
      "method",
      "amount",
      "occurred_at",
      "state",
      "approval_no",
      "transaction_id",
      "transaction_date",
      "order_id",
    ]);
    const fromCaller = buildTerminalIncidentEvent({
      state: "timeout",
      amount: 1,
      method: "card",
      attemptId: ID,
      storedStoreId: () => STORE,
      ids: { clientOrderId: ID },
    });
    expect(fromCaller).toMatchObject({ attempt_id: ID, store_id: STORE, client_order_id: ID });
    expect(fromCaller).not.toHaveProperty("approval_no");
    expect(buildTerminalIncidentEvent({ state: "x", amount: 1, method: "card" }).store_id).toBe("");
  });
});
