// Time limits around calls on the payment road. A limit only stops the caller
// waiting: the call behind it runs to its end and its late outcome is dropped.

export const DEFAULT_STAGE_DEADLINE_MS = 10_000;

/** The stages of the payment road and the limit each runs under, ms. */
export const CHECKOUT_STAGE_DEADLINES = {
  terminal_preparation: 10_000,
  wal_io: 10_000,
  order_commit: 30_000,
  order_lookup: 10_000,
  cart_validation: 10_000,
  checkout_preflight: 10_000,
} as const;

export type CheckoutStage = keyof typeof CHECKOUT_STAGE_DEADLINES;

function withDeadline<T>(
  work: PromiseLike<T> | T,
  deadlineMs: number,
  message: string,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), deadlineMs);
    Promise.resolve(work).then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (reason: unknown) => {
        clearTimeout(timer);
        reject(reason);
      },
    );
  });
}

export function withCheckoutStageDeadline<T>(
  work: PromiseLike<T> | T,
  stage: string,
  deadlineMs: number = DEFAULT_STAGE_DEADLINE_MS,
): Promise<T> {
  return withDeadline(work, deadlineMs, `CHECKOUT_STAGE_TIMEOUT:${stage}`);
}

export function withTerminalLookupDeadline<T>(
  work: PromiseLike<T>,
  deadlineMs: number = DEFAULT_STAGE_DEADLINE_MS,
): Promise<T> {
  return withDeadline(work, deadlineMs, "TERMINAL_LOOKUP_TIMEOUT");
}

export function isCheckoutStageTimeout(error: unknown): boolean {
  return String(error instanceof Error ? error.message : error).includes("CHECKOUT_STAGE_TIMEOUT:");
}
