// The refund recovery journal: every refund job of this kiosk, kept in the
// write-ahead log scope "refund" before anything is sent to the terminal, so
// that a crash between a reversal and its answer never leads to a second
// reversal. All operations run one after another on one promise chain and
// read the journal afresh. Anything the journal cannot read or write stops
// the refund instead of being repaired.

import { isNativeShell } from "../shell/native";
import { walClear, walLoad, walWrite } from "../shared/payment/terminalWal";
import {
  isValidRefundJob,
  operationRefOf,
  REFUND_JOB_ID_PREFIX,
  TERMINAL_DISPATCH_OUTCOME_UNKNOWN,
  type RefundEffect,
  type RefundPhase,
  type RefundRecoveryJob,
  type RefundServerRequest,
} from "./refundRecords";
import { codeUnitOrderedJson } from "./wireJson";

export const REFUND_WAL_SCOPE = "refund";
export const REFUND_JOURNAL_OPERATION_ID = "refund-recovery-outbox-v1";
/** Where an earlier version kept the jobs; moved into the log inside the native shell. */
export const LEGACY_REFUND_JOURNAL_KEY = "pernavik_kiosk_refund_recovery_wal_v1";

export const REFUND_JOURNAL_ERRORS = {
  corrupted: "KIOSK_REFUND_WAL_CORRUPTED",
  readFailed: "KIOSK_REFUND_WAL_READ_FAILED",
  invalidWrite: "KIOSK_REFUND_WAL_INVALID_WRITE",
  clearMismatch: "KIOSK_REFUND_WAL_CLEAR_MISMATCH",
  writeFailed: "KIOSK_REFUND_WAL_WRITE_FAILED",
  legacyStorageUnavailable: "KIOSK_REFUND_LEGACY_STORAGE_UNAVAILABLE",
  legacyConflict: "KIOSK_REFUND_LEGACY_CONFLICT",
  legacyClearFailed: "KIOSK_REFUND_LEGACY_CLEAR_FAILED",
  operationConflict: "KIOSK_REFUND_OPERATION_CONFLICT",
  operationNotFound: "KIOSK_REFUND_OPERATION_NOT_FOUND",
  immutableFieldChanged: "KIOSK_REFUND_IMMUTABLE_FIELD_CHANGED",
  deleteBeforeCompletion: "KIOSK_REFUND_DELETE_BEFORE_COMPLETION",
  discardAfterDispatch: "KIOSK_REFUND_DISCARD_AFTER_DISPATCH",
  releaseOutsideReview: "KIOSK_REFUND_RELEASE_OUTSIDE_REVIEW",
} as const;

/** A failure of the journal: its message is the code. */
export class RefundJournalError extends Error {
  readonly code: string;
  constructor(code: string, cause?: unknown) {
    super(code, cause === undefined ? undefined : { cause });
    this.name = "RefundJournalError";
    this.code = code;
  }
}

export function isRefundJournalError(error: unknown): error is RefundJournalError {
  return error instanceof RefundJournalError;
}

/** The error as this journal reports it: its own codes pass, anything else becomes `fallback`. */
function journalError(
  error: unknown,
  fallback: string,
  kept: readonly string[],
): RefundJournalError {
  if (error instanceof RefundJournalError && kept.some((prefix) => error.code.startsWith(prefix))) {
    return error;
  }
  return new RefundJournalError(fallback, error);
}

export interface RefundJournalRecord {
  version: 1;
  operationId: typeof REFUND_JOURNAL_OPERATION_ID;
  jobs: RefundRecoveryJob[];
}

export interface NewRefundJob {
  operationId: string;
  orderId: string;
  storeId: string;
  requestFingerprint: string;
  serverRequest: RefundServerRequest;
  phase: RefundPhase;
  effects: RefundEffect[];
}

/** The write-ahead log and the page's local storage, as the journal uses them. */
export interface RefundJournalDeps {
  wal: {
    load(scope: string): Promise<unknown>;
    write(scope: string, record: RefundJournalRecord): Promise<unknown>;
    clear(scope: string, operationId: string): Promise<boolean>;
  };
  /** The page's local storage; throws when it cannot be reached. */
  storage: () => Pick<Storage, "getItem" | "removeItem">;
  isNative: () => boolean;
  now: () => Date;
}

export interface RefundJournal {
  listRefundJobs(): Promise<RefundRecoveryJob[]>;
  createRefundJob(input: NewRefundJob): Promise<RefundRecoveryJob>;
  updateRefundJob(
    operationId: string,
    mutate: (job: RefundRecoveryJob) => RefundRecoveryJob,
  ): Promise<RefundRecoveryJob>;
  deleteCompletedRefundJob(operationId: string): Promise<void>;
  discardUndispatchedRefundJob(operationId: string): Promise<void>;
  /**
   * Removes a job left for staff once the back end answers that head office
   * has closed its operation; a job in any other phase is refused.
   */
  releaseClosedRefundJob(operationId: string): Promise<void>;
  sweepDispatchingRefundJobs(): Promise<RefundRecoveryJob[]>;
  /**
   * Marks an effect as being sent by this page now: a sweep leaves it alone
   * until the returned function is called. Its outcome is not unknown, only
   * not yet here.
   */
  holdLiveDispatch(operationId: string, effectId: string): () => void;
}

const E = REFUND_JOURNAL_ERRORS;
const IDENTITY_FIELDS = ["id", "operationId", "orderId", "storeId", "requestFingerprint"] as const;
// What an effect may gain by being sent; the rest of it is its identity.
const EFFECT_PROGRESS_FIELDS = new Set([
  "state",
  "evidence",
  "attempts",
  "lastErrorCode",
  "dispatchStartedAt",
  "succeededAt",
]);

const copyOf = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

function parseJobList(value: unknown): RefundRecoveryJob[] {
  if (!Array.isArray(value) || !value.every(isValidRefundJob)) {
    throw new RefundJournalError(E.corrupted);
  }
  return value;
}

function parseRecord(record: unknown): RefundRecoveryJob[] {
  if (
    typeof record !== "object" ||
    record === null ||
    (record as { version?: unknown }).version !== 1 ||
    (record as { operationId?: unknown }).operationId !== REFUND_JOURNAL_OPERATION_ID
  ) {
    throw new RefundJournalError(E.corrupted);
  }
  return parseJobList((record as { jobs?: unknown }).jobs);
}

function parseLegacy(text: string): RefundRecoveryJob[] {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    throw new RefundJournalError(E.corrupted, error);
  }
  return parseJobList(value);
}

function isSameOperation(a: RefundRecoveryJob, b: RefundRecoveryJob): boolean {
  const effectIdentity = (job: RefundRecoveryJob) =>
    codeUnitOrderedJson(job.effects, EFFECT_PROGRESS_FIELDS);
  return (
    a.operationId === b.operationId &&
    a.orderId === b.orderId &&
    a.storeId === b.storeId &&
    a.requestFingerprint === b.requestFingerprint &&
    codeUnitOrderedJson(a.serverRequest) === codeUnitOrderedJson(b.serverRequest) &&
    effectIdentity(a) === effectIdentity(b)
  );
}

/** Whether nothing of the job has reached the terminal yet. */
export function isUndispatchedRefundJob(job: RefundRecoveryJob): boolean {
  return (
    (job.phase === "local_prepared" || job.phase === "server_prepared") &&
    job.effects.every(
      (e) =>
        e.state === "prepared" &&
        e.attempts === 0 &&
        e.evidence === undefined &&
        e.dispatchStartedAt === undefined &&
        e.succeededAt === undefined,
    )
  );
}

export function createRefundJournal(deps: RefundJournalDeps): RefundJournal {
  let chain: Promise<unknown> = Promise.resolve();
  const serial = <T>(work: () => Promise<T>): Promise<T> => {
    const run = chain.then(work, work);
    chain = run.catch(() => undefined);
    return run;
  };
  const live = new Map<string, number>();
  const liveKey = (operationId: string, effectId: string) => `${operationId}\u0000${effectId}`;

  function legacyStorage(): Pick<Storage, "getItem" | "removeItem"> {
    try {
      return deps.storage();
    } catch (error) {
      throw new RefundJournalError(E.legacyStorageUnavailable, error);
    }
  }

  function readLegacy(): string | null {
    const storage = legacyStorage();
    try {
      return storage.getItem(LEGACY_REFUND_JOURNAL_KEY);
    } catch (error) {
      throw new RefundJournalError(E.legacyStorageUnavailable, error);
    }
  }

  function removeLegacy(): void {
    const storage = legacyStorage();
    let left: string | null;
    try {
      storage.removeItem(LEGACY_REFUND_JOURNAL_KEY);
      left = storage.getItem(LEGACY_REFUND_JOURNAL_KEY);
    } catch (error) {
      throw new RefundJournalError(E.legacyClearFailed, error);
    }
    if (left !== null) throw new RefundJournalError(E.legacyClearFailed);
  }

  async function load(): Promise<RefundRecoveryJob[]> {
    try {
      const record = await deps.wal.load(REFUND_WAL_SCOPE);
      const legacyText = deps.isNative() ? readLegacy() : null;
      if (record !== null && record !== undefined) {
        const jobs = parseRecord(record);
        if (legacyText !== null) {
          const legacy = parseLegacy(legacyText);
          if (codeUnitOrderedJson(legacy) !== codeUnitOrderedJson(jobs)) {
            throw new RefundJournalError(E.legacyConflict);
          }
          removeLegacy();
        }
        return jobs;
      }
      if (legacyText === null) return [];
      const legacy = parseLegacy(legacyText);
      if (legacy.length > 0) {
        await deps.wal.write(REFUND_WAL_SCOPE, {
          version: 1,
          operationId: REFUND_JOURNAL_OPERATION_ID,
          jobs: legacy,
        });
      }
      removeLegacy();
      return legacy;
    } catch (error) {
      throw journalError(error, E.readFailed, ["KIOSK_REFUND_"]);
    }
  }

  async function store(jobs: RefundRecoveryJob[]): Promise<void> {
    try {
      if (!jobs.every(isValidRefundJob)) throw new RefundJournalError(E.invalidWrite);
      if (jobs.length === 0) {
        const cleared = await deps.wal.clear(REFUND_WAL_SCOPE, REFUND_JOURNAL_OPERATION_ID);
        if (cleared !== true) throw new RefundJournalError(E.clearMismatch);
      } else {
        await deps.wal.write(REFUND_WAL_SCOPE, {
          version: 1,
          operationId: REFUND_JOURNAL_OPERATION_ID,
          jobs,
        });
      }
      if (deps.isNative() && readLegacy() !== null) removeLegacy();
    } catch (error) {
      throw journalError(error, E.writeFailed, ["KIOSK_REFUND_WAL_", "KIOSK_REFUND_LEGACY_"]);
    }
  }

  const stamp = () => deps.now().toISOString();

  return {
    listRefundJobs: () => serial(load),

    createRefundJob: (input) =>
      serial(async () => {
        const jobs = await load();
        const now = stamp();
        const job: RefundRecoveryJob = {
          version: 1,
          id: REFUND_JOB_ID_PREFIX + input.orderId,
          operationId: input.operationId,
          operationRef: operationRefOf(String(input.operationId)),
          orderId: input.orderId,
          storeId: input.storeId,
          requestFingerprint: input.requestFingerprint,
          serverRequest: copyOf(input.serverRequest),
          phase: input.phase,
          effects: copyOf(input.effects),
          createdAt: now,
          updatedAt: now,
        };
        if (!isValidRefundJob(job)) throw new RefundJournalError(E.invalidWrite);
        const existing = jobs.find((j) => j.orderId === job.orderId);
        if (existing) {
          if (isSameOperation(existing, job)) return existing;
          throw new RefundJournalError(E.operationConflict);
        }
        // An operation id names one job, whatever its order.
        if (jobs.some((j) => j.operationId === job.operationId)) {
          throw new RefundJournalError(E.operationConflict);
        }
        await store([...jobs, job]);
        return job;
      }),

    updateRefundJob: (operationId, mutate) =>
      serial(async () => {
        const jobs = await load();
        const index = jobs.findIndex((j) => j.operationId === operationId);
        if (index < 0) throw new RefundJournalError(E.operationNotFound);
        const before = jobs[index];
        const after = { ...mutate(copyOf(before)), updatedAt: stamp() };
        if (
          IDENTITY_FIELDS.some((field) => after[field] !== before[field]) ||
          codeUnitOrderedJson(after.serverRequest) !== codeUnitOrderedJson(before.serverRequest)
        ) {
          throw new RefundJournalError(E.immutableFieldChanged);
        }
        const next = jobs.slice();
        next[index] = after;
        await store(next);
        return after;
      }),

    deleteCompletedRefundJob: (operationId) =>
      serial(async () => {
        const jobs = await load();
        const job = jobs.find((j) => j.operationId === operationId);
        if (!job) return;
        if (job.phase !== "server_completed") {
          throw new RefundJournalError(E.deleteBeforeCompletion);
        }
        await store(jobs.filter((j) => j !== job));
      }),

    discardUndispatchedRefundJob: (operationId) =>
      serial(async () => {
        const jobs = await load();
        const job = jobs.find((j) => j.operationId === operationId);
        if (!job) return;
        if (!isUndispatchedRefundJob(job)) throw new RefundJournalError(E.discardAfterDispatch);
        await store(jobs.filter((j) => j !== job));
      }),

    releaseClosedRefundJob: (operationId) =>
      serial(async () => {
        const jobs = await load();
        const job = jobs.find((j) => j.operationId === operationId);
        if (!job) return;
        if (job.phase !== "manual_review") throw new RefundJournalError(E.releaseOutsideReview);
        await store(jobs.filter((j) => j !== job));
      }),

    sweepDispatchingRefundJobs: () =>
      serial(async () => {
        const jobs = await load();
        const now = stamp();
        let changed = false;
        const swept = jobs.map((job) => {
          const interrupted = job.effects.filter(
            (e) => e.state === "dispatching" && !live.has(liveKey(job.operationId, e.id)),
          );
          if (interrupted.length === 0) return job;
          changed = true;
          return {
            ...job,
            phase: "manual_review" as const,
            lastErrorCode: TERMINAL_DISPATCH_OUTCOME_UNKNOWN,
            updatedAt: now,
            effects: job.effects.map((e) =>
              interrupted.includes(e)
                ? {
                    ...e,
                    state: "ambiguous" as const,
                    lastErrorCode: TERMINAL_DISPATCH_OUTCOME_UNKNOWN,
                  }
                : e,
            ),
          };
        });
        if (changed) await store(swept);
        return swept;
      }),

    holdLiveDispatch(operationId, effectId) {
      const key = liveKey(operationId, effectId);
      live.set(key, (live.get(key) ?? 0) + 1);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        const left = (live.get(key) ?? 1) - 1;
        if (left > 0) live.set(key, left);
        else live.delete(key);
      };
    },
  };
}

/** The page's journal, on the native write-ahead log (local storage in a plain browser). */
export const refundJournal: RefundJournal = createRefundJournal({
  wal: {
    load: walLoad,
    write: (scope, record) => walWrite(scope, record as unknown as Parameters<typeof walWrite>[1]),
    clear: walClear,
  },
  storage: () => window.localStorage,
  isNative: isNativeShell,
  now: () => new Date(),
});
