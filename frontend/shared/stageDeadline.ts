// Time limits around calls on the payment road. A limit only stops the caller
// waiting: the call behind it runs to its end and its late outcome is dropped.

export const DEFAULT_STAGE_DEADLINE_MS = 10_000;

/**
 * The stages of the payment road and their limits. The incident reporter's
 * stages ("evidence_read", "evidence_write", "evidence_send", "evidence_ack")
 * run under the reporter's own limit.
 */
export const CHECKOUT_STAGE_DEADLINES_MS = {
  /** Each native call of the payment-module readiness check. */
  terminal_preparation: DEFAULT_STAGE_DEADLINE_MS,
  /** Each write-ahead-log command. */
  wal_io: DEFAULT_STAGE_DEADLINE_MS,
  /** The order procedure call, unless the caller gives another. */
  order_commit: 30_000,
  /** The look-up of an order by its client order id, unless the caller gives another. */
  order_lookup: DEFAULT_STAGE_DEADLINE_MS,
  /** The cart check against the menu before a payment. */
  cart_validation: DEFAULT_STAGE_DEADLINE_MS,
  /** The coupon and member pre-flight before a payment. */
  checkout_preflight: DEFAULT_STAGE_DEADLINE_MS,
  /** A gift-voucher look-up (L0). */
  voucher_lookup: DEFAULT_STAGE_DEADLINE_MS,
  /** A gift-voucher redemption (L1): a time-out counts as possibly consumed. */
  voucher_redeem: DEFAULT_STAGE_DEADLINE_MS,
  /** The cancellation of a gift-voucher redemption (L2). */
  voucher_cancel: DEFAULT_STAGE_DEADLINE_MS,
} as const;

export type CheckoutStage = keyof typeof CHECKOUT_STAGE_DEADLINES_MS;

/** A call under its stage's limit from the table. */
export function withStageDeadline<T>(work: PromiseLike<T> | T, stage: CheckoutStage): Promise<T> {
  return withCheckoutStageDeadline(work, stage, CHECKOUT_STAGE_DEADLINES_MS[stage]);
}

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
