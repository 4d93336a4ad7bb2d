// Work that must not be cut off by the idle countdown or by a credential swap:
// a payment at the terminal, the checkout's pre-flight, and an order commit.
// The checkout takes a hold for the time it runs and releases it afterwards.

import { useSyncExternalStore } from "react";

export type CriticalWorkKind = "payment" | "preflight" | "commit";

const active = new Map<number, CriticalWorkKind>();
const listeners = new Set<() => void>();
let nextId = 1;

function emit(): void {
  for (const fn of Array.from(listeners)) {
    try {
      fn();
    } catch (error) {
      console.error("[critical-work] listener threw", error);
    }
  }
}

/** Marks work of the given kind as running; the returned function ends it (once). */
export function beginCriticalWork(kind: CriticalWorkKind): () => void {
  const id = nextId++;
  active.set(id, kind);
  emit();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    active.delete(id);
    emit();
  };
}

/** Runs `work` under a hold of the given kind, released however it ends. */
export async function withCriticalWork<T>(
  kind: CriticalWorkKind,
  work: () => Promise<T>,
): Promise<T> {
  const release = beginCriticalWork(kind);
  try {
    return await work();
  } finally {
    release();
  }
}

export function isCriticalWorkActive(kinds?: readonly CriticalWorkKind[]): boolean {
  if (!kinds) return active.size > 0;
  for (const kind of active.values()) if (kinds.includes(kind)) return true;
  return false;
}

export function subscribeCriticalWork(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Kinds during which the device credential must not be swapped out under the checkout. */
export const CREDENTIAL_SWAP_BLOCKERS: readonly CriticalWorkKind[] = ["payment", "commit"];

/**
 * Kinds during which the store-closed screen must not take the checkout's
 * place: money at the terminal with its purchase record, and an order commit.
 */
export const CLOSED_SCREEN_BLOCKERS: readonly CriticalWorkKind[] = ["payment", "commit"];

/** Whether work of the given kinds (any kind without a list) is running, kept current. */
export function useCriticalWorkActive(kinds?: readonly CriticalWorkKind[]): boolean {
  return useSyncExternalStore(
    subscribeCriticalWork,
    () => isCriticalWorkActive(kinds),
    () => false,
  );
}
