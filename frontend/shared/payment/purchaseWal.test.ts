import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  PURCHASE_ARCHIVE_OPERATION_ID,
  archiveAndClearPurchaseWal,
  archivePurchaseWalEntry,
  beginPurchaseWal,
  clearPurchaseWal,
  loadPurchaseWal,
  purchaseWalRecordFault,
  updatePurchaseWal,
  type PurchaseWalArchive,
  type PurchaseWalRecord,
} from "./purchaseWal";
import { WAL_FALLBACK_PREFIX, walClear, walLoad, walWrite } from "./terminalWal";
import { installFakeNative, type FakeNative } from "./testing/fakeNative";

const CARD_APPROVAL = {
  approval_no: "12345678",
  transaction_id: "000000000001",
  transaction_date: "250101120000",
};

function record(over: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    version: 1,
    operationId: "9b2f6a3e-0c1d-4e5f-8a9b-0c1d2e3f4a5b",
    clientOrderId: "1f2e3d4c-5b6a-4789-8abc-def012345678",
    fingerprint: "fnv1a32:9383f05e:15",
    state: "dispatching",
    method: "card",
    amount: 4500,
    dispatchedAt: "2025-01-01T03:00:00.000Z",
    updatedAt: "2025-01-01T03:00:00.000Z",
    ...over,
  };
}

describe("purchase record checks", () => {
  it.each([
    ["a fresh dispatch", record(), null],
    [
      "approved with approval and payload",
      record({ state: "approved", approval: CARD_APPROVAL, commitPayload: {} }),
      null,
    ],
    [
      "an easy approval with its number only",
      record({ method: "easy", approval: { approval_no: "1" } }),
      null,
    ],
    [
      "a card approval with its number only",
      record({ approval: { approval_no: "1" } }),
      "approval",
    ],
    ["approval null", record({ approval: null }), "approval"],
    [
      "an approval without its number",
      record({ approval: { ...CARD_APPROVAL, approval_no: "" } }),
      "approval",
    ],
    [
      "an easy approval with a blank id",
      record({ method: "easy", approval: { approval_no: "1", transaction_id: "" } }),
      "approval",
    ],
    [
      "approved without payload",
      record({ state: "approved", approval: CARD_APPROVAL }),
      "approval or commitPayload missing",
    ],
    [
      "committing without approval",
      record({ state: "committing", commitPayload: {} }),
      "approval or commitPayload missing",
    ],
    ["version 2", record({ version: 2 }), "version"],
    ["no operation id", record({ operationId: "" }), "operationId"],
    ["an unknown state", record({ state: "paid" }), "state"],
    ["cash", record({ method: "cash" }), "method"],
    ["amount 0", record({ amount: 0 }), "amount"],
    ["an amount as text", record({ amount: "4500" }), "amount"],
    ["an unreadable dispatch time", record({ dispatchedAt: "yesterday" }), "dispatchedAt"],
    ["a list", [], "not an object"],
  ])("%s", (_name, value, fault) => expect(purchaseWalRecordFault(value)).toBe(fault));
});

describe("purchase records in a plain browser", () => {
  beforeEach(() => localStorage.clear());

  it("keeps one record per scope under the fallback key, replacing it on a second begin", async () => {
    const first = await beginPurchaseWal({
      clientOrderId: "c1",
      fingerprint: "f",
      method: "card",
      amount: 4500,
    });
    const second = await beginPurchaseWal({
      clientOrderId: "c2",
      fingerprint: "f",
      method: "card",
      amount: 4500,
    });
    expect(JSON.parse(localStorage.getItem(`${WAL_FALLBACK_PREFIX}purchase`)!).operationId).toBe(
      second.operationId,
    );
    expect(await clearPurchaseWal(first)).toBe(false);
    expect(await clearPurchaseWal(second)).toBe(true);
    expect(await walLoad("purchase")).toBeNull();
  });

  it("reads damaged text as no record and lets a storage failure reject the write", async () => {
    localStorage.setItem(`${WAL_FALLBACK_PREFIX}purchase`, "{not json");
    expect(await walLoad("purchase")).toBeNull();
    expect(await walClear("purchase", "x")).toBe(false);
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    await expect(walWrite("purchase", { operationId: "x" })).rejects.toThrow("QuotaExceededError");
    setItem.mockRestore();
  });
});

describe("purchase records in the native shell", () => {
  let native: FakeNative;
  beforeEach(() => (native = installFakeNative()));
  afterEach(() => {
    native.remove();
    vi.useRealTimers();
  });

  it("walks a payment from dispatching to cleared and never changes its identity", async () => {
    vi.useFakeTimers({ now: new Date("2025-01-01T03:00:00.000Z"), toFake: ["Date"] });
    const begun = await beginPurchaseWal({
      clientOrderId: "1f2e3d4c-5b6a-4789-8abc-def012345678",
      fingerprint: "fnv1a32:9383f05e:15",
      method: "card",
      amount: 4500,
      commitPayload: { total: 4500 },
    });
    expect(begun.operationId).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    vi.setSystemTime(new Date("2025-01-01T03:00:05.000Z"));
    const approved = await updatePurchaseWal(begun, {
      state: "approved",
      approval: CARD_APPROVAL,
      amount: 1,
      operationId: "other",
    } as Partial<PurchaseWalRecord>);
    expect(approved).toMatchObject({
      operationId: begun.operationId,
      amount: 4500,
      state: "approved",
      dispatchedAt: "2025-01-01T03:00:00.000Z",
      updatedAt: "2025-01-01T03:00:05.000Z",
    });
    expect(await loadPurchaseWal()).toEqual(approved);
    await expect(
      beginPurchaseWal({ clientOrderId: "c", fingerprint: "f", method: "card", amount: 1 }),
    ).rejects.toBe(`TERMINAL_WAL_OPERATION_CONFLICT:purchase:${begun.operationId}`);
    expect(await clearPurchaseWal(approved)).toBe(true);
    expect(await loadPurchaseWal()).toBeNull();
  });

  it("refuses a stored record it cannot trust", async () => {
    native.wal.set("purchase", record({ state: "approved", approval: CARD_APPROVAL }));
    await expect(loadPurchaseWal()).rejects.toThrow("PURCHASE_WAL_CORRUPT");
  });

  it("gives up on a log command after 10 s with the wal_io stage", async () => {
    vi.useFakeTimers();
    native.override.set("terminal_wal_load", () => new Promise(() => {}));
    const pending = loadPurchaseWal().catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await pending).toBe("CHECKOUT_STAGE_TIMEOUT:wal_io");
  });

  describe("archive", () => {
    const archive = () => native.wal.get("purchase-archive") as PurchaseWalArchive;

    it("keeps the newest 32 entries, oldest first", async () => {
      for (let i = 0; i < 33; i += 1)
        await archivePurchaseWalEntry({ operationId: `op-${i}` }, "R");
      const ids = archive().entries.map((e) => e.entry.operationId);
      expect(ids).toHaveLength(32);
      expect([ids[0], ids[31]]).toEqual(["op-1", "op-32"]);
      expect(archive().operationId).toBe(PURCHASE_ARCHIVE_OPERATION_ID);
    });

    it("writes an entry once and stores the reason trimmed, cut or defaulted", async () => {
      await archivePurchaseWalEntry({ operationId: "a" }, `  ${"R".repeat(300)}  `);
      const writes = native.calls.filter((c) => c === "terminal_wal_write").length;
      await archivePurchaseWalEntry({ operationId: "a" }, "again");
      expect(native.calls.filter((c) => c === "terminal_wal_write").length).toBe(writes);
      await archivePurchaseWalEntry({ operationId: "b" }, "   ");
      expect(archive().entries.map((e) => e.reason)).toEqual([
        "R".repeat(256),
        "STAFF_DEFERRED_RECONCILIATION",
      ]);
    });

    it.each([
      ["another version", { version: 2, operationId: PURCHASE_ARCHIVE_OPERATION_ID, entries: [] }],
      ["another operation id", { version: 1, operationId: "x", entries: [] }],
      [
        "entries that are no list",
        { version: 1, operationId: PURCHASE_ARCHIVE_OPERATION_ID, entries: {} },
      ],
    ])("never overwrites an archive with %s", async (_name, stored) => {
      native.wal.set("purchase-archive", stored);
      await expect(archivePurchaseWalEntry({ operationId: "a" }, "R")).rejects.toThrow(
        "PURCHASE_WAL_ARCHIVE_CORRUPT",
      );
      expect(native.wal.get("purchase-archive")).toEqual(stored);
    });

    it("fails when the archive does not read back with the entry", async () => {
      native.override.set("terminal_wal_write", () => null);
      await expect(archivePurchaseWalEntry({ operationId: "a" }, "R")).rejects.toThrow(
        "PURCHASE_WAL_ARCHIVE_READBACK_FAILED",
      );
    });

    it("archives before it clears, and reports a record that is no longer the live one", async () => {
      const begun = await beginPurchaseWal({
        clientOrderId: "c",
        fingerprint: "f",
        method: "card",
        amount: 1,
      });
      await archiveAndClearPurchaseWal(
        begun as PurchaseWalRecord,
        "STARTUP_AUTO_RELEASED_STALE_PURCHASE",
      );
      expect(native.wal.has("purchase")).toBe(false);
      const stale = { ...begun, operationId: "gone" };
      await expect(archiveAndClearPurchaseWal(stale, "R")).rejects.toThrow(
        "PURCHASE_WAL_ARCHIVED_CLEAR_CONFLICT",
      );
      expect(archive().entries.map((e) => e.entry.operationId)).toEqual([
        begun.operationId,
        "gone",
      ]);
    });
  });
});
