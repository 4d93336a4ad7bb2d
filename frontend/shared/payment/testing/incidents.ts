import type { TerminalIncidentEvent } from "../incidentEvent";

export const STORE = "6cebf258-e375-44b1-9b23-24cdb796384b";
export const OTHER_STORE = "11111111-2222-4333-8444-555555555555";
export const ATTEMPT = "0f3c9a2e-7b14-4d6a-9e58-1a2b3c4d5e6f";

/** A valid evidence event of the demo store; `over` replaces or adds keys. */
export function incident(over: Record<string, unknown> = {}): TerminalIncidentEvent {
  return {
    event_id: crypto.randomUUID(),
    attempt_id: ATTEMPT,
    store_id: STORE,
    channel: "kiosk",
    method: "card",
    amount: 4500,
    occurred_at: "2025-01-01T03:00:00.000Z",
    state: "requested",
    ...over,
  } as TerminalIncidentEvent;
}

/** The n-th minute after a fixed start, as an evidence time. */
export function minute(n: number): string {
  return new Date(Date.UTC(2025, 0, 1, 3, n)).toISOString();
}
