import { beforeEach, describe, expect, it } from "vitest";
import { TERMINAL_INCIDENT_PREFIX as P, createTerminalIncidentOutbox } from "./incidentOutbox";
import { OTHER_STORE, STORE, incident, minute } from "./testing/incidents";

const outbox = () => createTerminalIncidentOutbox(localStorage);
const ownKeys = () =>
  Object.keys(localStorage).filter((k) => k.startsWith(P) && !k.includes("quarantine:"));
const stateOf = (key: string) => JSON.parse(localStorage.getItem(key)!).state as string;

function fill(count: number, state: string) {
  for (let i = 0; i < count; i += 1) outbox().put(incident({ state, occurred_at: minute(i) }));
}

describe("browser outbox", () => {
  beforeEach(() => localStorage.clear());

  it("lists a store's valid events oldest first, at most 50", () => {
    for (let i = 59; i >= 0; i -= 1) outbox().put(incident({ occurred_at: minute(i), amount: i }));
    outbox().put(incident({ store_id: OTHER_STORE }));
    const listed = outbox().list(STORE);
    expect(listed).toHaveLength(50);
    expect(listed.map((e) => e.amount)).toEqual([...Array(50).keys()]);
  });

  it("evicts the oldest routine event to stay at 300", () => {
    fill(300, "requested");
    const newest = incident({ state: "approved", occurred_at: minute(999) });
    outbox().put(newest);
    expect(ownKeys()).toHaveLength(300);
    expect(localStorage.getItem(P + newest.event_id)).not.toBeNull();
    const times = ownKeys().map((k) => JSON.parse(localStorage.getItem(k)!).occurred_at as string);
    expect(times).not.toContain(minute(0));
  });

  it("never evicts what head office must see: a routine event is dropped, a non-routine one kept", () => {
    fill(300, "timeout");
    const routine = incident({ state: "requested", occurred_at: minute(500) });
    outbox().put(routine);
    expect(localStorage.getItem(P + routine.event_id)).toBeNull();
    outbox().put(incident({ state: "late_approved", occurred_at: minute(501) }));
    expect(ownKeys()).toHaveLength(301);
    expect(ownKeys().every((k) => stateOf(k) !== "requested")).toBe(true);
  });

  it("quarantines damaged entries instead of deleting them", () => {
    const good = incident();
    const moved = incident();
    outbox().put(good);
    localStorage.setItem(`${P}not-json`, "{");
    localStorage.setItem(`${P}wrong-key`, JSON.stringify(moved));
    localStorage.setItem(`${P}${moved.event_id}x`, JSON.stringify({ ...moved, state: "" }));
    expect(
      outbox()
        .list(STORE)
        .map((e) => e.event_id),
    ).toEqual([good.event_id]);
    expect(localStorage.getItem(`${P}quarantine:not-json`)).toBe("{");
    expect(JSON.parse(localStorage.getItem(`${P}quarantine:wrong-key`)!)).toEqual(moved);
    expect(ownKeys()).toEqual([P + good.event_id]);
    outbox().acknowledge([good.event_id, "never-stored"]);
    expect(ownKeys()).toEqual([]);
  });
});
