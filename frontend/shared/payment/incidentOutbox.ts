// The browser's outbox of payment-evidence events: one local-storage key per
// event. Outside the native shell it holds every event; inside it only those
// that are not routine (the native journal holds them all). Damaged entries are
// set aside under a quarantine prefix, never deleted.

import {
  isRoutineTerminalIncidentState,
  isTerminalIncidentEvent,
  type TerminalIncidentEvent,
} from "./incidentEvent";

export const TERMINAL_INCIDENT_PREFIX = "kiosk_hq_payment_event:";
export const TERMINAL_INCIDENT_BROWSER_LIMIT = 300;
export const TERMINAL_INCIDENT_BATCH = 50;

export type OutboxStorage = Pick<Storage, "length" | "key" | "getItem" | "setItem" | "removeItem">;

export interface TerminalIncidentOutbox {
  put(event: TerminalIncidentEvent): void;
  list(storeId: string): TerminalIncidentEvent[];
  acknowledge(eventIds: readonly string[]): void;
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function byOccurredAt(a: TerminalIncidentEvent, b: TerminalIncidentEvent): number {
  return compareText(String(a.occurred_at), String(b.occurred_at));
}

function parse(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function createTerminalIncidentOutbox(
  storage: OutboxStorage,
  prefix: string = TERMINAL_INCIDENT_PREFIX,
): TerminalIncidentOutbox {
  const quarantinePrefix = `${prefix}quarantine:`;

  const ownKeys = (): string[] => {
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (key !== null && key.startsWith(prefix) && !key.startsWith(quarantinePrefix)) {
        keys.push(key);
      }
    }
    return keys;
  };

  // The copy is read back before the original goes; any storage error leaves both.
  const quarantine = (key: string, value: string) => {
    const target = quarantinePrefix + key.slice(prefix.length);
    try {
      storage.setItem(target, value);
      if (storage.getItem(target) === value) storage.removeItem(key);
    } catch {
      // Left where it was; the next list tries again.
    }
  };

  return {
    put(event) {
      const keys = ownKeys();
      if (keys.length >= TERMINAL_INCIDENT_BROWSER_LIMIT) {
        const stored = keys
          .map((key) => ({ key, event: parse(storage.getItem(key)) as TerminalIncidentEvent }))
          .filter((s) => s.event !== null && typeof s.event === "object");
        const routine = stored
          .filter((s) => isRoutineTerminalIncidentState(s.event.state))
          .sort((a, b) => byOccurredAt(a.event, b.event));
        const excess = keys.length - TERMINAL_INCIDENT_BROWSER_LIMIT + 1;
        for (const s of routine.slice(0, excess)) storage.removeItem(s.key);
        const nonRoutine = stored.length - routine.length;
        if (
          nonRoutine >= TERMINAL_INCIDENT_BROWSER_LIMIT &&
          isRoutineTerminalIncidentState(event.state)
        ) {
          return;
        }
      }
      storage.setItem(prefix + event.event_id, JSON.stringify(event));
    },

    list(storeId) {
      const found: TerminalIncidentEvent[] = [];
      for (const key of ownKeys()) {
        const text = storage.getItem(key);
        if (text === null) continue;
        const event = parse(text);
        if (!isTerminalIncidentEvent(event) || key !== prefix + event.event_id) {
          quarantine(key, text);
          continue;
        }
        if (event.store_id === storeId) found.push(event);
      }
      return found.sort(byOccurredAt).slice(0, TERMINAL_INCIDENT_BATCH);
    },

    acknowledge(eventIds) {
      for (const id of eventIds) storage.removeItem(prefix + id);
    },
  };
}
