// One refund run at a time for the whole page, whichever screen started it:
// two runs would send reversals to the one terminal side by side. Screens
// read whether one runs, and what must wait for its end (signing the back-end
// session out) waits here.

const listeners = new Set<() => void>();
let running = false;
let idle: Promise<void> = Promise.resolve();
let settle: () => void = () => {};

function emit(): void {
  for (const listener of Array.from(listeners)) listener();
}

export function isRefundRunActive(): boolean {
  return running;
}

export function subscribeRefundRun(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Resolves once no run is going (at once when none is). */
export function whenRefundRunIdle(): Promise<void> {
  return idle;
}

/**
 * Runs `work` as the page's one refund run, or answers `busy` without running
 * it while another is going. The gate is taken before anything is awaited.
 */
export async function runRefundExclusively<T, B>(work: () => Promise<T>, busy: B): Promise<T | B> {
  if (running) return busy;
  running = true;
  idle = new Promise<void>((resolve) => {
    settle = resolve;
  });
  emit();
  try {
    return await work();
  } finally {
    running = false;
    settle();
    emit();
  }
}
