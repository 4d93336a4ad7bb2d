import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { beginPurchaseWal, type PurchaseWalArchive } from "./purchaseWal";
import {
  CORRUPT_PURCHASE_RELEASED_STATE,
  lookupTrackedOrder,
  releaseStalePurchaseWal,
  type ReleaseDeps,
} from "./stalePurchaseRelease";
import { installFakeNative, type FakeNative } from "./testing/fakeNative";

const backend = vi.hoisted(() => ({
  calls: [] as Array<[string, Record<string, unknown>]>,
  reply: { data: null as unknown, error: null as unknown },
}));
vi.mock("../../shell/backendClient", () => ({
  supabase: {
    rpc: async (name: string, args: Record<string, unknown>) => {
      backend.calls.push([name, args]);
      return backend.reply;
    },
  },
}));

const CLIENT_ORDER = "1f2e3d4c-5b6a-4789-8abc-def012345678";
const APPROVAL = {
  approval_no: "12345678",
  transaction_id: "000000000001",
  transaction_date: "250101120000",
};
const REASON = "STARTUP_AUTO_RELEASED_STALE_PURCHASE";

function stored(state: string, over: Record<string, unknown> = {}) {
  return {
    version: 1,
    operationId: "9b2f6a3e-0c1d-4e5f-8a9b-0c1d2e3f4a5b",
    clientOrderId: CLIENT_ORDER,
    fingerprint: "fnv1a32:9383f05e:15",
    state,
    method: "card",
    amount: 4500,
    dispatchedAt: "2025-01-01T03:00:00.000Z",
    updatedAt: "2025-01-01T03:00:00.000Z",
    ...(state === "dispatching" ? {} : { approval: APPROVAL, commitPayload: { total: 5000 } }),
    ...over,
  };
}

describe("releasing a stale purchase record", () => {
  let native: FakeNative;
  let steps: string[];
  let deps: ReleaseDeps & {
    record: ReturnType<typeof vi.fn>;
    lookupOrder: ReturnType<typeof vi.fn>;
  };
  beforeEach(() => {
    native = installFakeNative();
    steps = [];
    const write = native.override;
    deps = {
      lookupOrder: vi.fn(async () => false),
      record: vi.fn(async (state: string) => void steps.push(`incident ${state}`)),
      log: vi.fn(),
    };
    write.set("terminal_wal_write", ({ scope, record }) => {
      steps.push(`write ${scope}`);
      native.wal.set(scope as string, record);
      return null;
    });
  });
  afterEach(() => native.remove());

  const archived = () =>
    (native.wal.get("purchase-archive") as PurchaseWalArchive | undefined)?.entries ?? [];

  it.each(["approved", "committing"])(
    "reports a %s record whose order is not found before archiving and clearing it",
    async (state) => {
      native.wal.set("purchase", stored(state));
      const outcome = await releaseStalePurchaseWal(REASON, deps);
      expect(deps.lookupOrder).toHaveBeenCalledWith(CLIENT_ORDER, 5000);
      expect(steps).toEqual([
        `incident stale_purchase_released_without_order:${state}`,
        "write purchase-archive",
      ]);
      expect(deps.record.mock.calls[0].slice(1)).toEqual([
        4500,
        "card",
        APPROVAL,
        null,
        null,
        { clientOrderId: CLIENT_ORDER },
      ]);
      expect(outcome).toMatchObject({
        kind: "released",
        orderFound: false,
        archived: true,
        cleared: true,
      });
      expect(native.wal.has("purchase")).toBe(false);
    },
  );

  it("reports nothing when the order exists, or for a record that never reached an approval", async () => {
    deps.lookupOrder.mockResolvedValue(true);
    native.wal.set("purchase", stored("committing"));
    expect(await releaseStalePurchaseWal(REASON, deps)).toMatchObject({
      orderFound: true,
      cleared: true,
    });
    native.wal.set(
      "purchase",
      stored("dispatching", { operationId: "2b2f6a3e-0c1d-4e5f-8a9b-0c1d2e3f4a5b" }),
    );
    expect(await releaseStalePurchaseWal(REASON, deps)).toMatchObject({
      orderFound: null,
      cleared: true,
    });
    expect(deps.record).not.toHaveBeenCalled();
    expect(deps.lookupOrder).toHaveBeenCalledTimes(1);
  });

  it("reports when the lookup fails, and still records before clearing when the archive fails", async () => {
    deps.lookupOrder.mockRejectedValue(new Error("CHECKOUT_STAGE_TIMEOUT:order_lookup"));
    native.wal.set("purchase-archive", { version: 9 });
    native.wal.set("purchase", stored("approved"));
    const outcome = await releaseStalePurchaseWal(REASON, deps);
    expect(outcome).toMatchObject({
      kind: "released",
      orderFound: false,
      archived: false,
      cleared: true,
    });
    expect(steps).toEqual(["incident stale_purchase_released_without_order:approved"]);
    expect(deps.log).toHaveBeenCalledWith("[Kiosk] 결제 복구 기록 보관 실패", expect.any(Error));
  });

  it("leaves the slot alone when the log cannot be read", async () => {
    native.override.set("terminal_wal_load", () => {
      throw "terminal WAL read failed: disk";
    });
    await expect(releaseStalePurchaseWal(REASON, deps)).rejects.toBe(
      "terminal WAL read failed: disk",
    );
  });

  it("archives an unreadable record as stored, reports it, clears it, and the next sale begins", async () => {
    const raw = stored("approved", { commitPayload: undefined, amount: "4500" });
    native.wal.set("purchase", JSON.parse(JSON.stringify(raw)));
    const outcome = await releaseStalePurchaseWal(REASON, deps);
    expect(outcome).toEqual({ kind: "corrupt_released", archived: true, cleared: true });
    expect(deps.record.mock.calls[0]).toEqual([
      CORRUPT_PURCHASE_RELEASED_STATE,
      0,
      "card",
      APPROVAL,
      null,
      null,
      { clientOrderId: CLIENT_ORDER },
    ]);
    expect(archived()).toEqual([
      {
        archivedAt: expect.any(String),
        reason: REASON,
        entry: {
          operationId: raw.operationId,
          kind: "kiosk-corrupt-purchase-record",
          value: JSON.parse(JSON.stringify(raw)),
        },
      },
    ]);
    await expect(
      beginPurchaseWal({
        clientOrderId: CLIENT_ORDER,
        fingerprint: "f",
        method: "card",
        amount: 4500,
      }),
    ).resolves.toMatchObject({ state: "dispatching" });
  });

  it("archives a damaged value without an operation id under its fingerprint", async () => {
    native.wal.set("purchase", "garbage");
    const outcome = await releaseStalePurchaseWal(REASON, deps);
    expect(outcome).toEqual({ kind: "corrupt_released", archived: true, cleared: false });
    expect(archived()[0].entry.operationId).toMatch(/^unidentified:fnv1a32:[0-9a-f]{8}:9$/);
  });
});

describe("the tracked-order lookup", () => {
  beforeEach(() => {
    backend.calls.length = 0;
    localStorage.setItem("kiosk_store_id", "6cebf258-e375-44b1-9b23-24cdb796384b");
    localStorage.setItem("kiosk_device_order_token", "ab".repeat(32));
  });

  it.each([
    ["a kiosk order of that total", { id: "o1", channel: "kiosk", total: 5000 }, true],
    ["an order of another total", { id: "o1", channel: "kiosk", total: 4500 }, false],
    ["an order of another channel", [{ id: "o1", channel: "pos", total: 5000 }], false],
    ["no row", null, false],
  ])("takes %s for the order: %s", async (_name, data, found) => {
    backend.reply = { data, error: null };
    expect(await lookupTrackedOrder(CLIENT_ORDER, 5000)).toBe(found);
    expect(backend.calls[0]).toEqual([
      "kiosk_read_tracked_order",
      {
        p_store_id: "6cebf258-e375-44b1-9b23-24cdb796384b",
        p_device_order_token: "ab".repeat(32),
        p_client_order_id: CLIENT_ORDER,
        p_expected_total: 5000,
      },
    ]);
  });

  it("throws a back-end error, so the release reports the record", async () => {
    backend.reply = { data: null, error: { code: "PGRST202", message: "not found" } };
    await expect(lookupTrackedOrder(CLIENT_ORDER, 5000)).rejects.toMatchObject({
      code: "PGRST202",
    });
  });
});
