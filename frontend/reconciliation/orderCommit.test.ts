import { afterEach, describe, expect, it, vi } from "vitest";
import {
  attachPagerNumber,
  isImmediatelyRetryableOrderRpcFailure,
  isPermanentOrderRpcFailure,
  isTransientOrderRpcFailure,
  lookupCommittedOrder,
  lookupOrderAfterFailure,
  normalizePagerNumber,
  pickOrderNumberText,
  resolveOrderRpcCommit,
  type KioskCreateOrderResult,
  type RpcResponse,
} from "./orderCommit";

const setOnline = (online: boolean) =>
  vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(online);
afterEach(() => vi.restoreAllMocks());

describe("failure classes", () => {
  const cases: [string, unknown, { permanent: boolean; transient: boolean; retryNow: boolean }][] =
    [
      [
        "P0001 raise",
        { code: "P0001", message: "X" },
        { permanent: true, transient: false, retryNow: false },
      ],
      [
        "integrity 23505",
        { error: { code: "23505" } },
        { permanent: true, transient: false, retryNow: false },
      ],
      [
        "42501 credential",
        { code: "42501" },
        { permanent: true, transient: false, retryNow: false },
      ],
      [
        "serialization 40001",
        { code: "40001" },
        { permanent: false, transient: true, retryNow: true },
      ],
      [
        "lock 55P03 nested",
        { error: { code: "55p03" } },
        { permanent: false, transient: true, retryNow: true },
      ],
      [
        "admin shutdown 57P01",
        { code: "57P01" },
        { permanent: false, transient: true, retryNow: false },
      ],
      [
        "gateway PGRST001",
        { code: "PGRST001" },
        { permanent: false, transient: true, retryNow: false },
      ],
      [
        "status 503",
        { status: 503, error: { message: "x" } },
        { permanent: false, transient: true, retryNow: false },
      ],
      ["status 429", { status: 429 }, { permanent: false, transient: true, retryNow: false }],
      [
        "status 404 alone",
        { status: 404, error: { code: "", message: "nope" } },
        { permanent: false, transient: false, retryNow: false },
      ],
      [
        "Failed To Fetch text",
        "TypeError: Failed To Fetch",
        { permanent: false, transient: true, retryNow: false },
      ],
      [
        "fetch failed message",
        { message: "TypeError: fetch failed", code: "" },
        { permanent: false, transient: true, retryNow: false },
      ],
      [
        "upstream timeout",
        { details: "upstream-connect timeout" },
        { permanent: false, transient: true, retryNow: false },
      ],
      ["business text", "MENU_SOLD_OUT", { permanent: false, transient: false, retryNow: false }],
    ];
  it.each(cases)("%s", (_name, failure, expected) => {
    setOnline(true);
    expect({
      permanent: isPermanentOrderRpcFailure(failure),
      transient: isTransientOrderRpcFailure(failure),
      retryNow: isImmediatelyRetryableOrderRpcFailure(failure),
    }).toEqual(expected);
  });

  it("offline makes anything but a permanent failure transient, and nothing retryable at once", () => {
    setOnline(false);
    expect(isTransientOrderRpcFailure({ code: "40001" })).toBe(true);
    expect(isImmediatelyRetryableOrderRpcFailure({ code: "40001" })).toBe(false);
    expect(isTransientOrderRpcFailure("MENU_SOLD_OUT")).toBe(true);
    expect(isTransientOrderRpcFailure({ code: "23505" })).toBe(false);
  });
});

type Step = RpcResponse<KioskCreateOrderResult> | "hang" | Error;
const ok: KioskCreateOrderResult = { success: true, order_id: "o1", order_number: "A-001" };

function rig(steps: Step[], found: (KioskCreateOrderResult | null | Error)[] = []) {
  const waits: number[] = [];
  let invokes = 0;
  let lookups = 0;
  const run = (requestTimeoutMs = 50) =>
    resolveOrderRpcCommit({
      invoke: () => {
        const s = steps[invokes++];
        if (s === "hang") return new Promise<never>(() => {});
        if (s instanceof Error) return Promise.reject(s);
        return Promise.resolve(s);
      },
      lookup: async () => {
        const f = found[lookups++] ?? null;
        if (f instanceof Error) throw f;
        return f;
      },
      wait: async (ms) => {
        waits.push(ms);
      },
      requestTimeoutMs,
      lookupTimeoutMs: 50,
      failureFallbackMessage: "Unknown error",
    });
  return { run, waits, counts: () => ({ invokes, lookups }) };
}

describe("resolveOrderRpcCommit", () => {
  it("a plain reply is committed or failed at once, without retry or lookup", async () => {
    const good = rig([{ data: ok, error: null }]);
    expect(await good.run()).toEqual({ kind: "committed", result: ok, recovered: false });
    const soldOut = rig([{ data: { success: false, error: "MENU_SOLD_OUT" }, error: null }]);
    expect(await soldOut.run()).toEqual({ kind: "failed", error: "MENU_SOLD_OUT" });
    expect(soldOut.counts()).toEqual({ invokes: 1, lookups: 0 });
    const noError = rig([{ data: { success: false }, error: null }]);
    expect(await noError.run()).toEqual({ kind: "failed", error: "Unknown error" });
  });

  it("a reply that is no proper object is looked up and never a definite failure", async () => {
    for (const data of [null, "ok", { order_id: "o1" }]) {
      const lost = rig([{ data: data as never, error: null }], [null]);
      expect(await lost.run()).toMatchObject({ kind: "ambiguous", commitMayExist: true });
      const found = rig([{ data: data as never, error: null }], [ok]);
      expect(await found.run()).toEqual({ kind: "committed", result: ok, recovered: true });
    }
  });

  it("a permanent error fails with its message; a 404 without code too", async () => {
    setOnline(true);
    const r = rig([
      { data: null, error: { code: "P0001", message: "INVALID_ORDER_ITEMS" }, status: 400 },
    ]);
    expect(await r.run()).toEqual({ kind: "failed", error: "INVALID_ORDER_ITEMS" });
    const notFound = rig([{ data: null, error: { message: "gone" }, status: 404 }]);
    expect(await notFound.run()).toEqual({ kind: "failed", error: "gone" });
  });

  it("a transient error is looked up after 150 ms: found is recovered, not found ambiguous", async () => {
    setOnline(true);
    const drop = { data: null, error: { message: "TypeError: fetch failed", code: "" }, status: 0 };
    const found = rig([drop], [ok]);
    expect(await found.run()).toEqual({ kind: "committed", result: ok, recovered: true });
    expect(found.waits).toEqual([150]);
    const lost = rig([drop], [null]);
    const outcome = await lost.run();
    expect(outcome).toMatchObject({ kind: "ambiguous", commitMayExist: true });
    expect(outcome.kind === "ambiguous" && outcome.error).toBe(
      "ORDER_COMMIT_STATUS_AMBIGUOUS: TypeError: fetch failed; immediate retry deferred",
    );
    expect(lost.counts()).toEqual({ invokes: 1, lookups: 1 });
  });

  it("a call past its time limit is looked up, and a lookup that throws counts as none", async () => {
    setOnline(true);
    const slow = rig(["hang"], [new Error("boom")]);
    const outcome = await slow.run(20);
    expect(outcome.kind).toBe("ambiguous");
    expect(outcome.kind === "ambiguous" && outcome.error).toMatch(
      /Order request timeout; commit outcome unknown; immediate retry deferred$/,
    );
  });

  it("40001 twice is ambiguous without lookup and not possibly written; then a time-out is looked up", async () => {
    setOnline(true);
    const conflict = { data: null, error: { code: "40001", message: "serialize" }, status: 500 };
    const twice = rig([conflict, conflict]);
    expect(await twice.run()).toEqual({
      kind: "ambiguous",
      error: "ORDER_COMMIT_STATUS_AMBIGUOUS: serialize; retry: serialize",
      commitMayExist: false,
    });
    expect(twice.counts()).toEqual({ invokes: 2, lookups: 0 });
    expect(twice.waits).toEqual([150]);

    const thenSlow = rig([conflict, "hang"], [null]);
    expect(await thenSlow.run(20)).toMatchObject({ kind: "ambiguous", commitMayExist: true });
    expect(thenSlow.waits).toEqual([150, 350]);
    expect(thenSlow.counts()).toEqual({ invokes: 2, lookups: 1 });

    const retried = rig([conflict, { data: ok, error: null }]);
    expect(await retried.run()).toEqual({ kind: "committed", result: ok, recovered: true });
  });
});

describe("lookupOrderAfterFailure", () => {
  const wait = async () => {};
  it("finds the order, looks twice after a duplicate or a retry, and otherwise fails", async () => {
    expect(
      await lookupOrderAfterFailure({ error: "x", invokeCount: 1, lookup: async () => ok, wait }),
    ).toEqual({
      kind: "committed",
      result: ok,
    });
    const second = vi.fn().mockResolvedValueOnce(null).mockResolvedValueOnce(ok);
    expect(
      await lookupOrderAfterFailure({
        error: 'duplicate key value violates unique constraint "orders_client_order_id_unique"',
        invokeCount: 1,
        lookup: second,
        wait,
      }),
    ).toEqual({ kind: "committed", result: ok });
    expect(
      await lookupOrderAfterFailure({ error: "x", invokeCount: 2, lookup: async () => null, wait }),
    ).toEqual({ kind: "ambiguous" });
    expect(
      await lookupOrderAfterFailure({
        error: "MENU_SOLD_OUT",
        invokeCount: 1,
        lookup: async () => null,
        wait,
      }),
    ).toEqual({ kind: "failed" });
  });
});

describe("lookupCommittedOrder", () => {
  const row = {
    id: "o9",
    status: "ready",
    estimated_time: null,
    channel: "kiosk",
    total: 4300,
    order_number: "A-009",
    display_number: 9,
  };
  const client = (data: unknown, error: unknown = null) => ({
    rpc: vi.fn(async () => ({ data, error })),
  });
  it("rebuilds the reply from the row, and refuses a row of another channel or total", async () => {
    const c = client(row);
    expect(await lookupCommittedOrder(c, "s", "t", "cid", 4300, 8)).toEqual({
      success: true,
      order_id: "o9",
      order_number: "A-009",
      display_number: 9,
      estimated_time: 8,
      status: "ready",
      stamp: { success: false, error: "COMMIT_RECOVERED", added: 0, duplicate: true },
    });
    expect(c.rpc).toHaveBeenCalledWith("kiosk_read_tracked_order", {
      p_store_id: "s",
      p_device_order_token: "t",
      p_client_order_id: "cid",
      p_expected_total: 4300,
    });
    await expect(
      lookupCommittedOrder(client({ ...row, total: 1 }), "s", "t", "c", 4300, 8),
    ).rejects.toThrow("ORDER_COMMIT_RECOVERY_IDENTITY_MISMATCH");
    await expect(
      lookupCommittedOrder(client({ ...row, channel: "pos" }), "s", "t", "c", 4300, 8),
    ).rejects.toThrow();
    expect(await lookupCommittedOrder(client(null), "s", "t", "c", 4300, 8)).toBeNull();
    const failure = { code: "42501" };
    await expect(lookupCommittedOrder(client(null, failure), "s", "t", "c", 1, 8)).rejects.toBe(
      failure,
    );
  });
});

describe("pager and order numbers", () => {
  it.each([
    ["007", "7"],
    [" 12 ", "12"],
    ["999", "999"],
    ["0", null],
    ["1000", null],
    ["1a", null],
    [12, null],
  ])("normalizePagerNumber(%j) = %j", (input, expected) => {
    expect(normalizePagerNumber(input)).toBe(expected);
  });
  it("attaches a pager number that normalises and leaves the card info otherwise", () => {
    expect(attachPagerNumber(null, " 12 ")).toEqual({ kiosk_pager_number: "12" });
    const info = { a: 1 };
    expect(attachPagerNumber(info, "1b")).toBe(info);
    expect(attachPagerNumber(null, "x")).toBeNull();
  });
  it.each([
    [42.9, "A-1", "42"],
    [" 7 ", "A-1", "7"],
    ["  ", "A-001", "A-001"],
    [null, 3, "3"],
    [NaN, null, ""],
  ])("pickOrderNumberText(%j, %j) = %j", (display, number, expected) => {
    expect(pickOrderNumberText(display, number)).toBe(expected);
  });
});
