// Forwards payment-evidence events to the back end. An event is kept in memory,
// in the native journal (inside the shell) and, where the journal does not
// cover it, in the browser outbox, until the back end names it as accepted;
// then it is removed from every store. Nothing here throws to the payment code.

import { withCheckoutStageDeadline } from "../stageDeadline";
import { isPostgresUuid } from "../../shell/uuid";
import {
  isRoutineTerminalIncidentState,
  isTerminalIncidentEvent,
  type TerminalIncidentEvent,
} from "./incidentEvent";
import {
  TERMINAL_INCIDENT_BATCH,
  TERMINAL_INCIDENT_PREFIX,
  byOccurredAt,
  createTerminalIncidentOutbox,
  type OutboxStorage,
} from "./incidentOutbox";

export interface IncidentContext {
  storeId: string | null;
  token: string | null;
}

/** The native payment-evidence journal: survives restarts. */
export interface DurableIncidentStore {
  put(event: TerminalIncidentEvent): Promise<unknown>;
  list(storeId: string): Promise<unknown>;
  acknowledge(eventIds: string[]): Promise<unknown>;
}

export interface TerminalIncidentReporterOptions {
  storage: () => OutboxStorage;
  prefix?: string;
  context: () => IncidentContext;
  durable?: DurableIncidentStore;
  send: (
    events: TerminalIncidentEvent[],
    context: { storeId: string; token: string },
    signal: AbortSignal,
  ) => Promise<unknown>;
  timeoutMs?: number;
  /** Where an event that cannot be kept anywhere is reported. */
  warn?: (message: string, detail: Record<string, unknown>) => void;
}

export interface TerminalIncidentReporter {
  /**
   * Resolves once the event's native put has settled (at once without a
   * journal), or when the put has not settled within the reporter's limit
   * (the outbox then keeps the event too); never rejects.
   */
  record(event: TerminalIncidentEvent): Promise<void>;
  flush(): Promise<void>;
}

export const INCIDENT_REPORTER_TIMEOUT_MS = 10_000;

const ignore = () => {};

function withoutOrderIds(event: TerminalIncidentEvent): TerminalIncidentEvent {
  const rest = { ...event };
  delete rest.client_order_id;
  delete rest.order_id;
  return rest;
}

function acceptedIds(reply: unknown, sent: TerminalIncidentEvent[]): string[] {
  if (reply === null || typeof reply !== "object") return [];
  const { success, accepted } = reply as { success?: unknown; accepted?: unknown };
  if (success !== true || !Array.isArray(accepted)) return [];
  const ids = new Set(sent.map((e) => e.event_id));
  return [...new Set(accepted.filter((id): id is string => typeof id === "string" && ids.has(id)))];
}

export function createTerminalIncidentReporter(
  options: TerminalIncidentReporterOptions,
): TerminalIncidentReporter {
  const timeoutMs = options.timeoutMs ?? INCIDENT_REPORTER_TIMEOUT_MS;
  const durable = options.durable;
  const warn = options.warn ?? ((message, detail) => console.warn(message, detail));
  const memory = new Map<string, TerminalIncidentEvent>();
  const pendingPuts = new Map<string, Promise<void>>();
  let flushing = false;

  const outbox = () =>
    createTerminalIncidentOutbox(options.storage(), options.prefix ?? TERMINAL_INCIDENT_PREFIX);

  const putDurably = (event: TerminalIncidentEvent): Promise<void> => {
    if (!durable) return Promise.resolve();
    let put: Promise<void>;
    try {
      put = durable.put(event).then(ignore, ignore);
    } catch {
      put = Promise.resolve();
    }
    pendingPuts.set(event.event_id, put);
    void put.then(() => {
      if (pendingPuts.get(event.event_id) === put) pendingPuts.delete(event.event_id);
    });
    return put;
  };

  const record = (candidate: TerminalIncidentEvent): Promise<void> => {
    let event = candidate;
    if (!isTerminalIncidentEvent(event)) {
      event = withoutOrderIds(candidate);
      if (!isTerminalIncidentEvent(event)) {
        // The journal would refuse it too: at least the log keeps what happened.
        warn("[Kiosk] 결제 증적 이벤트를 보관하지 못했습니다", {
          state: candidate?.state,
          reason: isPostgresUuid(candidate?.store_id) ? "invalid event" : "no store id",
          attempt_id: candidate?.attempt_id,
          method: candidate?.method,
          amount: candidate?.amount,
        });
        return Promise.resolve();
      }
    }
    memory.set(event.event_id, event);
    const inOutbox = !durable || !isRoutineTerminalIncidentState(event.state);
    if (inOutbox) keepInOutbox(event);
    const stored = putDurably(event);
    void flush();
    return durable ? withinLimit(event, stored, inOutbox) : stored;
  };

  const keepInOutbox = (event: TerminalIncidentEvent) => {
    try {
      outbox().put(event);
    } catch {
      // A full or disabled storage: memory and the journal still hold it.
    }
  };

  // The payment step that waits for its evidence (a cancel after a failed
  // order, the release of the screen) must not wait on a journal that stalls:
  // past the limit it goes on, and the outbox keeps the event until the back
  // end has it.
  const withinLimit = (
    event: TerminalIncidentEvent,
    stored: Promise<void>,
    inOutbox: boolean,
  ): Promise<void> =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(() => {
        if (!inOutbox) keepInOutbox(event);
        warn("[Kiosk] 결제 증적 저널 기록이 지연되어 기록을 기다리지 않고 진행합니다", {
          state: event.state,
          attempt_id: event.attempt_id,
        });
        resolve();
      }, timeoutMs);
      void stored.then(() => {
        clearTimeout(timer);
        resolve();
      });
    });

  const collect = async (storeId: string): Promise<TerminalIncidentEvent[]> => {
    let fromOutbox: TerminalIncidentEvent[] = [];
    try {
      fromOutbox = outbox().list(storeId);
    } catch {
      fromOutbox = [];
    }
    let fromJournal: unknown = [];
    if (durable) {
      try {
        fromJournal = await withCheckoutStageDeadline(
          durable.list(storeId),
          "evidence_read",
          timeoutMs,
        );
      } catch {
        fromJournal = [];
      }
    }
    const merged = new Map<string, unknown>();
    for (const source of [
      Array.isArray(fromJournal) ? fromJournal : [],
      fromOutbox,
      [...memory.values()],
    ]) {
      for (const e of source) {
        const id = (e as { event_id?: unknown } | null)?.event_id;
        if (typeof id === "string") merged.set(id, e);
      }
    }
    return [...merged.values()]
      .filter(
        (e): e is TerminalIncidentEvent => isTerminalIncidentEvent(e) && e.store_id === storeId,
      )
      .sort(byOccurredAt)
      .slice(0, TERMINAL_INCIDENT_BATCH);
  };

  const send = async (batch: TerminalIncidentEvent[], storeId: string, token: string) => {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), timeoutMs);
    try {
      return await withCheckoutStageDeadline(
        options.send(batch, { storeId, token }, abort.signal),
        "evidence_send",
        timeoutMs,
      );
    } finally {
      clearTimeout(timer);
    }
  };

  const acknowledge = async (ids: string[]) => {
    try {
      outbox().acknowledge(ids);
    } catch {
      // Sent again next time; the back end takes an event id once.
    }
    if (durable) {
      await Promise.resolve()
        .then(() => withCheckoutStageDeadline(durable.acknowledge(ids), "evidence_ack", timeoutMs))
        .catch(ignore);
    }
    for (const id of ids) memory.delete(id);
  };

  const flushOnce = async () => {
    const { storeId, token } = options.context();
    if (!storeId || !token) return;
    const batch = await collect(storeId);
    if (batch.length === 0) return;
    if (durable) {
      // An event reaches the journal before it is sent.
      await Promise.allSettled(
        batch.map((e) =>
          withCheckoutStageDeadline(
            pendingPuts.get(e.event_id) ?? putDurably(e),
            "evidence_write",
            timeoutMs,
          ),
        ),
      );
    }
    const ids = acceptedIds(await send(batch, storeId, token), batch);
    if (ids.length > 0) await acknowledge(ids);
  };

  const flush = async () => {
    if (flushing) return;
    flushing = true;
    try {
      await flushOnce();
    } catch {
      // The events stay for the next flush.
    } finally {
      flushing = false;
    }
  };

  return { record, flush };
}
