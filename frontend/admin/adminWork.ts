// Staff work started from the administration screens that must not be cut off
// by the screen locking itself: a save or a reopen at the back end, an update
// check or installation, a restart of the payment agent's programs. Each takes
// a hold for the time it runs; a lock that falls due meanwhile waits for the
// last one to end.

const active = new Set<number>();
const listeners = new Set<() => void>();
let nextId = 1;

function emit(): void {
  for (const listener of Array.from(listeners)) listener();
}

/** Runs `work` under a hold, released however it ends. */
export async function withAdminWork<T>(work: () => Promise<T>): Promise<T> {
  const id = nextId++;
  active.add(id);
  emit();
  try {
    return await work();
  } finally {
    active.delete(id);
    emit();
  }
}

export function isAdminWorkActive(): boolean {
  return active.size > 0;
}

export function subscribeAdminWork(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
