import { describe, expect, it } from "vitest";
import {
  createRefundJournal,
  LEGACY_REFUND_JOURNAL_KEY,
  REFUND_JOURNAL_OPERATION_ID,
  type NewRefundJob,
  type RefundJournalRecord,
} from "./refundJournal";
import type { RefundRecoveryJob } from "./refundRecords";
import { codeUnitOrderedJson } from "./wireJson";
import {
  cardEffect,
  job,
  OPERATION_ID,
  ORDER_ID,
  serverRequest,
  STORE_ID,
  succeeded,
} from "./testing/refundFixtures";

const OTHER_ORDER = "1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
const OTHER_OPERATION = "9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a";

// The native log as the journal meets it: one live record, handed back with
// its keys sorted at every depth; a clear ends only the record it names.
function fakeRig(options: { native?: boolean; legacy?: string | null } = {}) {
  const rig = {
    record: null as unknown,
    writes: 0,
    clears: 0,
    failLoad: null as unknown,
    failWrite: null as unknown,
    clearAnswer: null as boolean | null,
    writeDelayMs: 0,
    legacy: options.legacy ?? null,
    storageBroken: false,
    legacyStuck: false,
  };
  const journal = createRefundJournal({
    wal: {
      async load() {
        if (rig.failLoad) throw rig.failLoad;
        return rig.record === null ? null : JSON.parse(codeUnitOrderedJson(rig.record));
      },
      async write(_scope, record: RefundJournalRecord) {
        if (rig.writeDelayMs) await new Promise((r) => setTimeout(r, rig.writeDelayMs));
        if (rig.failWrite) throw rig.failWrite;
        rig.writes += 1;
        rig.record = JSON.parse(JSON.stringify(record));
      },
      async clear(_scope, operationId) {
        rig.clears += 1;
        if (rig.clearAnswer !== null) return rig.clearAnswer;
        const owned = (rig.record as { operationId?: string } | null)?.operationId === operationId;
        if (owned) rig.record = null;
        return owned;
      },
    },
    storage: () => {
      if (rig.storageBroken) throw new Error("SecurityError");
      return {
        getItem: (key: string) => (key === LEGACY_REFUND_JOURNAL_KEY ? rig.legacy : null),
        removeItem: (key: string) => {
          if (key === LEGACY_REFUND_JOURNAL_KEY && !rig.legacyStuck) rig.legacy = null;
        },
      };
    },
    isNative: () => options.native ?? true,
    now: () => new Date("2026-02-03T04:05:06.000Z"),
  });
  const storedJobs = () => (rig.record as RefundJournalRecord | null)?.jobs ?? null;
  const seed = (jobs: RefundRecoveryJob[]) => {
    rig.record = { version: 1, operationId: REFUND_JOURNAL_OPERATION_ID, jobs };
  };
  return { rig, journal, storedJobs, seed };
}

const input = (over: Partial<NewRefundJob> = {}): NewRefundJob => ({
  operationId: OPERATION_ID,
  orderId: ORDER_ID,
  storeId: STORE_ID,
  requestFingerprint: "b".repeat(64),
  serverRequest: serverRequest(),
  phase: "local_prepared",
  effects: [cardEffect()],
  ...over,
});

describe("creating a job", () => {
  it("keeps the job in the log with its recovery number and times", async () => {
    const { journal, rig, storedJobs } = fakeRig();
    const created = await journal.createRefundJob(input());
    expect(created).toMatchObject({
      version: 1,
      id: `kiosk:reversal:${ORDER_ID}`,
      operationRef: OPERATION_ID.slice(-8),
      phase: "local_prepared",
      createdAt: "2026-02-03T04:05:06.000Z",
      updatedAt: "2026-02-03T04:05:06.000Z",
    });
    expect(rig.record).toMatchObject({ version: 1, operationId: REFUND_JOURNAL_OPERATION_ID });
    expect(storedJobs()).toEqual([created]);
  });

  it("answers the job of the same operation unchanged, though the log sorted its keys and it moved on", async () => {
    const { journal, seed, rig } = fakeRig();
    const moved = job({
      requestFingerprint: "b".repeat(64),
      phase: "terminal_dispatch",
      effects: [
        {
          ...cardEffect(),
          state: "dispatching",
          attempts: 1,
          dispatchStartedAt: "2026-01-01T00:00:00Z",
        },
      ],
    });
    seed([moved]);
    const again = await journal.createRefundJob(input());
    expect(again.phase).toBe("terminal_dispatch");
    expect(rig.writes).toBe(0);
  });

  it.each([
    [
      "another operation for the same order",
      input({ operationId: OTHER_OPERATION }),
      "KIOSK_REFUND_OPERATION_CONFLICT",
    ],
    [
      "the same operation with another request",
      input({ serverRequest: serverRequest({ reasonMemo: "x" }) }),
      "KIOSK_REFUND_OPERATION_CONFLICT",
    ],
    [
      "the same operation with another plan",
      input({ effects: [cardEffect("d4:split:0")] }),
      "KIOSK_REFUND_OPERATION_CONFLICT",
    ],
    [
      "the same operation id for another order",
      input({ orderId: OTHER_ORDER, serverRequest: serverRequest({ orderId: OTHER_ORDER }) }),
      "KIOSK_REFUND_OPERATION_CONFLICT",
    ],
    [
      "a request with a customer phone",
      input({
        orderId: OTHER_ORDER,
        operationId: OTHER_OPERATION,
        serverRequest: { customerPhone: "01012345678" },
      }),
      "KIOSK_REFUND_WAL_INVALID_WRITE",
    ],
    [
      "nothing sent yet but an effect in flight",
      input({
        orderId: OTHER_ORDER,
        operationId: OTHER_OPERATION,
        effects: [{ ...cardEffect(), state: "dispatching" }],
      }),
      "KIOSK_REFUND_WAL_INVALID_WRITE",
    ],
  ])("refuses %s", async (_what, next, code) => {
    const { journal, storedJobs } = fakeRig();
    const first = await journal.createRefundJob(input());
    await expect(journal.createRefundJob(next)).rejects.toThrow(code);
    expect(storedJobs()).toEqual([first]);
  });
});

describe("moving a job on", () => {
  it("stores what the mutator made of a copy, with a new time", async () => {
    const { journal, seed, storedJobs } = fakeRig();
    seed([job()]);
    const updated = await journal.updateRefundJob(OPERATION_ID, (j) => {
      j.phase = "terminal_dispatch";
      j.effects[0] = { ...j.effects[0], state: "dispatching", attempts: 1 };
      return j;
    });
    expect(updated.updatedAt).toBe("2026-02-03T04:05:06.000Z");
    expect(storedJobs()).toEqual([updated]);
  });

  it.each([
    [
      "its order",
      (j: RefundRecoveryJob) => ({
        ...j,
        orderId: OTHER_ORDER,
        id: `kiosk:reversal:${OTHER_ORDER}`,
      }),
      "KIOSK_REFUND_IMMUTABLE_FIELD_CHANGED",
    ],
    [
      "its fingerprint",
      (j: RefundRecoveryJob) => ({ ...j, requestFingerprint: "c".repeat(64) }),
      "KIOSK_REFUND_IMMUTABLE_FIELD_CHANGED",
    ],
    [
      "its request",
      (j: RefundRecoveryJob) => ({ ...j, serverRequest: { ...j.serverRequest, reasonMemo: "x" } }),
      "KIOSK_REFUND_IMMUTABLE_FIELD_CHANGED",
    ],
    [
      "a success without evidence",
      (j: RefundRecoveryJob) => ({
        ...j,
        effects: [{ ...j.effects[0], state: "succeeded" as const }],
      }),
      "KIOSK_REFUND_WAL_INVALID_WRITE",
    ],
  ])("refuses a change of %s and writes nothing", async (_what, mutate, code) => {
    const { journal, seed, rig } = fakeRig();
    seed([job()]);
    await expect(journal.updateRefundJob(OPERATION_ID, mutate)).rejects.toThrow(code);
    expect(rig.writes).toBe(0);
  });

  it("finds no job of an unknown operation", async () => {
    const { journal, seed } = fakeRig();
    seed([job()]);
    await expect(journal.updateRefundJob(OTHER_OPERATION, (j) => j)).rejects.toThrow(
      "KIOSK_REFUND_OPERATION_NOT_FOUND",
    );
  });
});

describe("ending a job", () => {
  const completed = job({ phase: "server_completed", effects: [succeeded(cardEffect())] });

  it("deletes only a completed job; the last one clears the scope", async () => {
    const { journal, seed, rig } = fakeRig();
    seed([job({ phase: "server_pending", effects: [succeeded(cardEffect())] })]);
    await expect(journal.deleteCompletedRefundJob(OPERATION_ID)).rejects.toThrow(
      "KIOSK_REFUND_DELETE_BEFORE_COMPLETION",
    );
    seed([completed]);
    await journal.deleteCompletedRefundJob(OTHER_OPERATION);
    expect(rig.clears).toBe(0);
    await journal.deleteCompletedRefundJob(OPERATION_ID);
    expect(rig.record).toBeNull();
    expect(await journal.listRefundJobs()).toEqual([]);
  });

  it("discards only a job nothing was sent for", async () => {
    const { journal, seed, storedJobs } = fakeRig();
    const other = job({
      operationId: OTHER_OPERATION,
      orderId: OTHER_ORDER,
      serverRequest: serverRequest({ orderId: OTHER_ORDER }),
    });
    seed([
      job({
        effects: [
          {
            ...cardEffect(),
            state: "rejected",
            attempts: 1,
            dispatchStartedAt: "2026-01-01T00:00:00Z",
          },
        ],
      }),
      other,
    ]);
    await expect(journal.discardUndispatchedRefundJob(OPERATION_ID)).rejects.toThrow(
      "KIOSK_REFUND_DISCARD_AFTER_DISPATCH",
    );
    await journal.discardUndispatchedRefundJob(OTHER_OPERATION);
    expect(storedJobs()?.map((j) => j.operationId)).toEqual([OPERATION_ID]);
  });

  it("releases only a job left for staff, whatever its effects", async () => {
    const { journal, seed, storedJobs } = fakeRig();
    const unclear = job({
      operationId: OTHER_OPERATION,
      orderId: OTHER_ORDER,
      serverRequest: serverRequest({ orderId: OTHER_ORDER }),
      phase: "manual_review",
      effects: [{ ...cardEffect(), state: "ambiguous", attempts: 1 }],
    });
    seed([job({ phase: "server_pending", effects: [succeeded(cardEffect())] }), unclear]);
    await expect(journal.releaseClosedRefundJob(OPERATION_ID)).rejects.toThrow(
      "KIOSK_REFUND_RELEASE_OUTSIDE_REVIEW",
    );
    await journal.releaseClosedRefundJob(OTHER_OPERATION);
    expect(storedJobs()?.map((j) => j.operationId)).toEqual([OPERATION_ID]);
  });

  it("refuses a clear that did not end the record", async () => {
    const { journal, seed, rig } = fakeRig();
    seed([completed]);
    rig.clearAnswer = false;
    await expect(journal.deleteCompletedRefundJob(OPERATION_ID)).rejects.toThrow(
      "KIOSK_REFUND_WAL_CLEAR_MISMATCH",
    );
  });
});

describe("the sweep of interrupted dispatches", () => {
  const inFlight = job({
    phase: "terminal_dispatch",
    effects: [
      succeeded(cardEffect("d4:split:0")),
      { ...cardEffect("d4:split:1"), state: "dispatching", attempts: 1 },
    ],
  });

  it("puts a job with an effect in flight into manual review and leaves the others", async () => {
    const quiet = job({
      operationId: OTHER_OPERATION,
      orderId: OTHER_ORDER,
      serverRequest: serverRequest({ orderId: OTHER_ORDER }),
    });
    const { journal, seed, storedJobs } = fakeRig();
    seed([inFlight, quiet]);
    const swept = await journal.sweepDispatchingRefundJobs();
    expect(swept[0]).toMatchObject({
      phase: "manual_review",
      lastErrorCode: "TERMINAL_DISPATCH_OUTCOME_UNKNOWN",
    });
    expect(swept[0].effects.map((e) => [e.state, e.lastErrorCode])).toEqual([
      ["succeeded", undefined],
      ["ambiguous", "TERMINAL_DISPATCH_OUTCOME_UNKNOWN"],
    ]);
    expect(swept[1]).toEqual(quiet);
    expect(storedJobs()).toEqual(swept);
  });

  it("writes nothing when nothing is in flight, nor for an effect this page is sending", async () => {
    const { journal, seed, rig } = fakeRig();
    seed([job({ phase: "server_pending", effects: [succeeded(cardEffect())] })]);
    await journal.sweepDispatchingRefundJobs();
    seed([inFlight]);
    const release = journal.holdLiveDispatch(OPERATION_ID, "d4:split:1");
    expect((await journal.sweepDispatchingRefundJobs())[0].phase).toBe("terminal_dispatch");
    expect(rig.writes).toBe(0);
    release();
    expect((await journal.sweepDispatchingRefundJobs())[0].phase).toBe("manual_review");
  });
});

describe("the legacy key", () => {
  const legacyJob = job();

  it("is moved into the empty log inside the native shell, and removed", async () => {
    const { journal, rig, storedJobs } = fakeRig({ legacy: JSON.stringify([legacyJob]) });
    expect(await journal.listRefundJobs()).toEqual([legacyJob]);
    expect(storedJobs()).toEqual([legacyJob]);
    expect(rig.legacy).toBeNull();
  });

  it("equal to the log, though written with keys in another order, is removed silently", async () => {
    const { journal, rig, seed } = fakeRig({ legacy: JSON.stringify([legacyJob]) });
    seed([legacyJob]);
    expect(await journal.listRefundJobs()).toHaveLength(1);
    expect(rig.legacy).toBeNull();
    expect(rig.writes).toBe(0);
  });

  it("is not read outside the native shell", async () => {
    const { journal, rig } = fakeRig({ native: false, legacy: "garbage" });
    expect(await journal.listRefundJobs()).toEqual([]);
    expect(rig.legacy).toBe("garbage");
  });

  it("that disagrees with the log blocks every operation", async () => {
    const { journal, seed, rig } = fakeRig({
      legacy: JSON.stringify([job({ phase: "manual_review" })]),
    });
    seed([legacyJob]);
    for (const op of [
      () => journal.listRefundJobs(),
      () => journal.createRefundJob(input()),
      () => journal.sweepDispatchingRefundJobs(),
      () => journal.updateRefundJob(OPERATION_ID, (j) => j),
    ]) {
      await expect(op()).rejects.toThrow("KIOSK_REFUND_LEGACY_CONFLICT");
    }
    expect(rig.writes).toBe(0);
  });
});

describe("read and write failures", () => {
  it.each([
    [
      "a log record of another operation",
      (r: ReturnType<typeof fakeRig>) => {
        r.rig.record = { version: 1, operationId: "x", jobs: [] };
      },
      "KIOSK_REFUND_WAL_CORRUPTED",
    ],
    [
      "a log job that is not valid",
      (r: ReturnType<typeof fakeRig>) => r.seed([{ ...job(), storeId: "nope" }]),
      "KIOSK_REFUND_WAL_CORRUPTED",
    ],
    [
      "a legacy list that is not JSON",
      (r: ReturnType<typeof fakeRig>) => {
        r.rig.legacy = "[{";
      },
      "KIOSK_REFUND_WAL_CORRUPTED",
    ],
    [
      "a log that cannot be read",
      (r: ReturnType<typeof fakeRig>) => {
        r.rig.failLoad = "CHECKOUT_STAGE_TIMEOUT:wal_io";
      },
      "KIOSK_REFUND_WAL_READ_FAILED",
    ],
    [
      "local storage out of reach",
      (r: ReturnType<typeof fakeRig>) => {
        r.rig.storageBroken = true;
      },
      "KIOSK_REFUND_LEGACY_STORAGE_UNAVAILABLE",
    ],
    [
      "a legacy key that stays",
      (r: ReturnType<typeof fakeRig>) => {
        r.rig.legacy = "[]";
        r.rig.legacyStuck = true;
      },
      "KIOSK_REFUND_LEGACY_CLEAR_FAILED",
    ],
  ])("%s fails the read", async (_what, arrange, code) => {
    const r = fakeRig();
    arrange(r);
    await expect(r.journal.listRefundJobs()).rejects.toThrow(code);
  });

  it("a log that cannot be written fails the write, and the next operation runs", async () => {
    const { journal, rig, storedJobs } = fakeRig();
    rig.failWrite = "terminal WAL write failed: No space left on device (os error 28)";
    await expect(journal.createRefundJob(input())).rejects.toThrow("KIOSK_REFUND_WAL_WRITE_FAILED");
    rig.failWrite = null;
    await journal.createRefundJob(input());
    expect(storedJobs()).toHaveLength(1);
  });
});

it("runs operations one after another, each on what the last one left", async () => {
  const { journal, rig, seed, storedJobs } = fakeRig();
  seed([job({ phase: "terminal_dispatch", effects: [] })]);
  rig.writeDelayMs = 20;
  const bump = (code: string) =>
    journal.updateRefundJob(OPERATION_ID, (j) => ({
      ...j,
      lastErrorCode: `${j.lastErrorCode ?? ""}${code}`,
    }));
  await Promise.all([bump("a"), journal.listRefundJobs(), bump("b"), bump("c")]);
  expect(storedJobs()?.[0].lastErrorCode).toBe("abc");
});
